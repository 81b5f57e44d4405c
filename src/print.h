// How the program writes text: items, numbers, tabs and formatted lines on a
// PrintTarget, which is a bulletin file or the console.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"

namespace quarl {

class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  // Passes bytes on, keeping the column count; no width rule here.
  virtual void Put(std::string_view bytes) = 0;
  // Ends the current line; the column becomes 0.
  virtual void EndLine() = 0;
  // Columns used on the current line: the next byte lands in column() + 1.
  virtual int column() const = 0;
  // 255 means no limit (files); the console has 80.
  virtual int width() const = 0;
  // Where the target can, puts `a` and `b` and ends the line, as Put of
  // each and EndLine would, and returns true; else false, with nothing put.
  // Only a target without a width limit may: there a text needs no room.
  virtual bool TryPutLine(std::string_view /*a*/, std::string_view /*b*/) { return false; }
};

inline constexpr int kNoWidthLimit = 255;

// A bulletin file's target: width 255, CR LF line ends. Bytes of 32 and above
// take a column, control bytes take none, and a CR sets the count back to 0.
class FileTarget : public PrintTarget {
 public:
  explicit FileTarget(ByteSink& sink) : sink_(sink) {}
  void Put(std::string_view bytes) override;
  void EndLine() override;
  int column() const override { return column_; }
  int width() const override { return kNoWidthLimit; }
  bool TryPutLine(std::string_view a, std::string_view b) override;

 private:
  ByteSink& sink_;
  uint8_t column_ = 0;  // an 8-bit count, as the format has always kept it
};

// " 5 ", "-3 ", " 0 ": sign position, digits, one trailing blank.
std::string NumberText(int64_t value);
std::string Blanks(int64_t count);                          // error 5 when negative
std::string RepeatChar(int64_t count, unsigned char byte);  // error 5 when negative

void WriteText(PrintTarget& target, std::string_view text);
// WriteText of `a`, of `b`, and EndLine, on a target without a width limit.
void WriteLine(PrintTarget& target, std::string_view a, std::string_view b = {});
void WriteNumber(PrintTarget& target, int64_t value);
void TabTo(PrintTarget& target, int64_t column);
inline void EndLine(PrintTarget& target) { target.EndLine(); }

// "&" takes a whole item; a backslash, k blanks and a backslash take the
// item left-justified in k + 2 columns. Other bytes are literals. Ends the line.
// A format without any field is error 5.
void WriteFormatted(PrintTarget& target, std::string_view format,
                    std::initializer_list<std::string_view> items);

// One field of such a format: where it starts in the format, how many format
// bytes it takes, and its width (0 for "&", which takes the whole item).
struct FormatField {
  size_t start;
  size_t size;
  size_t width;
};
std::vector<FormatField> FieldsOf(std::string_view format);

// A format of WriteFormatted read once, for a line that is written many
// times: Write does what WriteFormatted does with it.
class LineFormat {
 public:
  explicit LineFormat(std::string_view format);
  void Write(PrintTarget& target, std::initializer_list<std::string_view> items) const;

 private:
  std::string format_;
  std::vector<FormatField> fields_;
};

// A line of a format whose items are the same in every line but for a few:
// the line is laid out once with those, and each Write copies it and fills
// in the others, field by field, as WriteFormatted would with all of them.
class LineTemplate {
 public:
  // One item for each field of `format`, the empty ones those that Write
  // fills in; error 5 when the count is not the fields'.
  LineTemplate(std::string_view format,
               std::initializer_list<std::optional<std::string_view>> items);
  // The items of the empty places, in order; error 5 when not one for each.
  void Write(PrintTarget& target, std::initializer_list<std::string_view> items) const;

 private:
  // A place Write fills in: where it stands in text_, and its width there,
  // over as many blanks (0 for an item taken whole).
  struct Slot {
    size_t at;
    size_t width;
  };
  std::string text_;
  std::vector<Slot> slots_;
};

// The date as a bulletin shows it: mm-dd-yy.
std::string ReportDate(int year, int month, int day);

}  // namespace quarl
