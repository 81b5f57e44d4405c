// The program's start on DOS, after the loader has reached protected mode:
// the heap, the constructors of the static objects, the arguments from the
// command tail that DOS keeps in the program segment prefix, then main.
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/runtime/loader.h"

int main(int argc, char** argv);

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

namespace quarl::dos {

void StartHeap();

// The command tail as arguments: words divided by blanks and tabs; a double
// quote begins or ends a run of bytes that blanks do not divide, and is
// itself dropped.
std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace quarl::dos

extern "C" [[noreturn]] void quarl_dos_main() {
  using namespace quarl::dos;
  StartHeap();
  for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)();
  }
  // PSP:80h holds the tail's length, then the tail, ended by a CR.
  const volatile unsigned char* tail =
      AtLinear<unsigned char>(static_cast<uint32_t>(dos_info.psp) * 16 + 0x80);
  std::string text;
  for (unsigned i = 1; i <= tail[0] && i < 128 && tail[i] != '\r'; ++i) {
    text += static_cast<char>(tail[i]);
  }
  std::vector<std::string> words = SplitTail(text);
  std::vector<char*> argv;
  static char name[] = "QUARL";
  argv.push_back(name);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::exit(main(static_cast<int>(argv.size() - 1), argv.data()));
}
