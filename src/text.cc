#include "text.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "error.h"

namespace quarl {

void FileTarget::Put(std::string_view bytes) {
  sink_.Write(bytes);
  for (char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code == '\r') {
      column_ = 0;  // the bytes after a CR start the count again
    } else if (code >= 32) {
      ++column_;  // ESC, the arrow byte 16 and other control bytes take no column
    }
  }
}

void FileTarget::EndLine() {
  sink_.Write("\r\n");
  column_ = 0;
}

std::string NumberText(int64_t value) {
  // The sign position holds a blank for a number that is not negative.
  char text[24];
  char* const digits = value < 0 ? text : text + 1;
  text[0] = ' ';
  char* end = std::to_chars(digits, text + sizeof text - 1, value).ptr;
  *end++ = ' ';
  return std::string(text, end);
}

std::string Blanks(int64_t count) { return RepeatChar(count, ' '); }

std::string RepeatChar(int64_t count, unsigned char byte) {
  if (count < 0) throw Error(err::kIllegalCall);
  return std::string(static_cast<size_t>(count), static_cast<char>(byte));
}

namespace {

// Files have no line limit. On the console an item that does not fit in the
// rest of the line goes to the next one, unless the line is still empty.
void StartItem(PrintTarget& target, size_t length) {
  const int width = target.width();
  if (width == kNoWidthLimit) return;
  const int column = target.column();
  const bool fits =
      length <= 255 && column <= width && static_cast<size_t>(width - column) >= length;
  if (!fits && column != 0) target.EndLine();
}

// One field of a format: where it starts in the format, how many format bytes
// it takes, and its width (0 for "&", which takes the whole item).
struct Field {
  size_t start;
  size_t size;
  size_t width;
};

std::vector<Field> FindFields(std::string_view format) {
  std::vector<Field> fields;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] == '&') {
      fields.push_back({i, 1, 0});
      ++i;
      continue;
    }
    if (format[i] == '\\') {
      size_t j = i + 1;
      while (j < format.size() && format[j] == ' ') ++j;
      if (j < format.size() && format[j] == '\\') {
        fields.push_back({i, j - i + 1, j - i + 1});
        i = j + 1;
        continue;
      }
    }
    ++i;  // a literal; a backslash without its closing one is a literal too
  }
  return fields;
}

}  // namespace

void WriteText(PrintTarget& target, std::string_view text) {
  if (text.empty()) return;
  StartItem(target, text.size());
  target.Put(text);
}

void WriteNumber(PrintTarget& target, int64_t value) { WriteText(target, NumberText(value)); }

void TabTo(PrintTarget& target, int64_t column) {
  const int width = target.width();
  int64_t n = column < 0 ? 0 : column;
  if (width > 0 && n > width) n %= width;
  const int64_t wanted = n > 0 ? n - 1 : 0;
  if (target.column() > wanted) target.EndLine();
  const int64_t have = target.column();
  if (wanted > have) target.Put(Blanks(wanted - have));
}

void WriteFormatted(PrintTarget& target, std::string_view format,
                    std::initializer_list<std::string_view> items) {
  const std::vector<Field> fields = FindFields(format);
  if (fields.empty()) throw Error(err::kIllegalCall);

  // The program always passes one item per field. Should more come, the format
  // is used again from its start on the same line; should fewer come, the
  // line ends before the first field left without an item.
  std::string line;
  auto item = items.begin();
  do {
    size_t at = 0;
    for (const Field& field : fields) {
      line.append(format.substr(at, field.start - at));
      at = field.start + field.size;
      if (item == items.end()) {
        at = format.size();
        break;
      }
      std::string_view text = *item++;
      if (field.width == 0) {
        line.append(text);
      } else if (text.size() >= field.width) {
        line.append(text.substr(0, field.width));
      } else {
        line.append(text);
        line.append(field.width - text.size(), ' ');
      }
    }
    line.append(format.substr(at));
  } while (item != items.end());
  target.Put(line);
  target.EndLine();
}

std::string ReportDate(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", month % 100, day % 100, year % 100);
  return text;
}

}  // namespace quarl
