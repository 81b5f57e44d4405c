#include "text.h"

#include "error.h"

namespace quarl {
// Placeholder: the output rules are being written.
void FileTarget::Put(std::string_view bytes) { sink_.Write(bytes); }
void FileTarget::EndLine() { sink_.Write("\r\n"); column_ = 0; }
std::string NumberText(int64_t) { return {}; }
std::string Blanks(int64_t) { return {}; }
std::string RepeatChar(int64_t, unsigned char) { return {}; }
void WriteText(PrintTarget&, std::string_view) {}
void WriteNumber(PrintTarget&, int64_t) {}
void TabTo(PrintTarget&, int64_t) {}
void WriteFormatted(PrintTarget&, std::string_view, std::initializer_list<std::string_view>) {}
}  // namespace quarl
