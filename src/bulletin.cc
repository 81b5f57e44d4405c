#include "bulletin.h"

namespace quarl {
// Placeholder: the bulletin writers are being written.
void WriteHeader(PrintTarget&, PrintTarget&, std::string_view, std::string_view) {}
void WriteListing(PrintTarget&, PrintTarget&, const TransferTable&) {}
}  // namespace quarl
