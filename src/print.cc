#include "print.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "error.h"

namespace quarl {

void FileTarget::Put(std::string_view bytes) {
  sink_.Write(bytes);
  // The bytes after a CR start the count again; ESC, the arrow byte 16 and
  // the other control bytes take no column. (A count of this shape the
  // compiler makes many bytes at a time.)
  uint8_t column = column_;
  if (std::memchr(bytes.data(), '\r', bytes.size()) != nullptr) {  // seldom
    bytes.remove_prefix(bytes.rfind('\r') + 1);
    column = 0;
  }
  // The count wraps at 256, as the column does.
  uint8_t counted = 0;
  for (const char c : bytes)
    counted = static_cast<uint8_t>(counted + (static_cast<unsigned char>(c) >= 32));
  column_ = static_cast<uint8_t>(column + counted);
}

void FileTarget::EndLine() {
  sink_.Write("\r\n");
  column_ = 0;
}

bool FileTarget::TryPutLine(std::string_view a, std::string_view b) {
  if (!sink_.WriteAtOnce(a, b, "\r\n")) return false;
  column_ = 0;
  return true;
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

// A line made in a buffer of its own while it fits, else on the heap.
class LineBuffer {
 public:
  void Append(std::string_view bytes) {
    if (heap_.empty() && size_ + bytes.size() <= sizeof local_) {
      std::memcpy(local_ + size_, bytes.data(), bytes.size());
      size_ += bytes.size();
      return;
    }
    if (heap_.empty()) heap_.assign(local_, size_);
    heap_.append(bytes);
  }
  void AppendBlanks(size_t count) {
    static constexpr char kBlanks[] = "                ";
    for (; count > 0; count -= std::min(count, sizeof kBlanks - 1)) {
      Append({kBlanks, std::min(count, sizeof kBlanks - 1)});
    }
  }
  std::string_view View() const {
    return heap_.empty() ? std::string_view(local_, size_) : std::string_view(heap_);
  }

 private:
  char local_[256];
  size_t size_ = 0;
  std::string heap_;
};

}  // namespace

void WriteText(PrintTarget& target, std::string_view text) {
  if (text.empty()) return;
  StartItem(target, text.size());
  target.Put(text);
}

void WriteLine(PrintTarget& target, std::string_view a, std::string_view b) {
  if (target.width() == kNoWidthLimit && target.TryPutLine(a, b)) return;
  WriteText(target, a);
  WriteText(target, b);
  EndLine(target);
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

std::vector<FormatField> FieldsOf(std::string_view format) {
  std::vector<FormatField> fields;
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

LineFormat::LineFormat(std::string_view format) : format_(format), fields_(FieldsOf(format)) {}

void LineFormat::Write(PrintTarget& target, std::initializer_list<std::string_view> items) const {
  if (fields_.empty()) throw Error(err::kIllegalCall);
  const std::string_view format = format_;
  // The program always passes one item per field. Should more come, the format
  // is used again from its start on the same line; should fewer come, the
  // line ends before the first field left without an item.
  LineBuffer line;
  auto item = items.begin();
  do {
    size_t at = 0;
    for (const FormatField& field : fields_) {
      line.Append(format.substr(at, field.start - at));
      at = field.start + field.size;
      if (item == items.end()) {
        at = format.size();
        break;
      }
      std::string_view text = *item++;
      if (field.width == 0) {
        line.Append(text);
      } else if (text.size() >= field.width) {
        line.Append(text.substr(0, field.width));
      } else {
        line.Append(text);
        line.AppendBlanks(field.width - text.size());
      }
    }
    line.Append(format.substr(at));
  } while (item != items.end());
  // A line of a file goes on at once where its file takes it so.
  if (target.width() == kNoWidthLimit && target.TryPutLine(line.View(), {})) return;
  target.Put(line.View());
  target.EndLine();
}

void WriteFormatted(PrintTarget& target, std::string_view format,
                    std::initializer_list<std::string_view> items) {
  LineFormat(format).Write(target, items);
}

LineTemplate::LineTemplate(std::string_view format,
                           std::initializer_list<std::optional<std::string_view>> items) {
  const std::vector<FormatField> fields = FieldsOf(format);
  if (fields.empty() || fields.size() != items.size()) throw Error(err::kIllegalCall);
  size_t at = 0;
  auto item = items.begin();
  for (const FormatField& field : fields) {
    text_.append(format.substr(at, field.start - at));
    at = field.start + field.size;
    const std::optional<std::string_view> given = *item++;
    if (!given) {
      slots_.push_back({text_.size(), field.width});
      text_.append(field.width, ' ');
    } else if (field.width == 0) {
      text_.append(*given);
    } else {
      const std::string_view text = given->substr(0, field.width);
      text_.append(text).append(field.width - text.size(), ' ');
    }
  }
  text_.append(format.substr(at));
}

// Each slot of a width comes with its blanks, which its item covers from the
// left; the line goes on to the file in one piece.
void LineTemplate::Write(PrintTarget& target, std::initializer_list<std::string_view> items) const {
  if (items.size() != slots_.size()) throw Error(err::kIllegalCall);
  size_t size = text_.size();
  auto item = items.begin();
  for (const Slot& slot : slots_) {
    const std::string_view text = *item++;
    if (slot.width == 0) size += text.size();
  }
  char local[256];
  std::string heap;
  char* const line = size <= sizeof local ? local : (heap.resize(size), heap.data());
  char* out = line;
  size_t from = 0;
  item = items.begin();
  for (const Slot& slot : slots_) {
    const std::string_view text = *item++;
    const size_t to = slot.at + slot.width;
    std::memcpy(out, text_.data() + from, to - from);
    out += slot.at - from;
    const size_t width = slot.width == 0 ? text.size() : slot.width;
    if (!text.empty()) std::memcpy(out, text.data(), std::min(text.size(), width));
    out += width;
    from = to;
  }
  std::memcpy(out, text_.data() + from, text_.size() - from);
  const std::string_view bytes(line, size);
  if (target.width() == kNoWidthLimit && target.TryPutLine(bytes, {})) return;
  target.Put(bytes);
  target.EndLine();
}

std::string ReportDate(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", month % 100, day % 100, year % 100);
  return text;
}

}  // namespace quarl
