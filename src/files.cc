#include "files.h"

#include "error.h"

namespace quarl {
// Placeholder: the file layer is being written.
LineReader::LineReader(ByteSource& source, bool device) : source_(source), device_(device) {}
std::string_view LineReader::ReadLine() { throw Error(err::kInputPastEnd); }
bool LineReader::AtEnd() { return true; }
bool LineReader::Refill() { return false; }
FileSystem& PosixFileSystem() { throw Error(err::kFileNotFound); }
void RemoveTemporaryFiles() noexcept {}
struct Channels::Channel {};
Channels::Channels(FileSystem& fs) : fs_(fs) {}
Channels::~Channels() = default;
void Channels::OpenForInput(std::string_view, int) { throw Error(err::kFileNotFound); }
void Channels::OpenForOutput(std::string_view, int) { throw Error(err::kTooManyFiles); }
std::string_view Channels::ReadLine(int) { throw Error(err::kBadFileName); }
bool Channels::AtEnd(int) { throw Error(err::kBadFileName); }
void Channels::WriteBytes(int, std::string_view) { throw Error(err::kBadFileName); }
LineReader& Channels::Reader(int) { throw Error(err::kBadFileName); }
PrintTarget& Channels::Target(int) { throw Error(err::kBadFileName); }
int Channels::CloseAllChannels(bool) { return 0; }
}  // namespace quarl
