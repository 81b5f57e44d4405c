#include "text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarl {
namespace {

// Whether the text occurs in the line, as plainly as it can be said.
bool PlainlyContains(std::string_view line, std::string_view text) {
  return text.empty() ? !line.empty() : line.find(text) != std::string_view::npos;
}

struct ContainsCase {
  std::string text;
  std::string line;
  bool contains;
};

class ContainsTest : public testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsTest, LineContainsAndTheFinderAgree) {
  const ContainsCase& c = GetParam();
  EXPECT_EQ(LineContains(c.line, c.text), c.contains);
  EXPECT_EQ(TextFinder(c.text).In(c.line), c.contains);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, ContainsTest,
    testing::Values(
        ContainsCase{"[1000]", "00.34 SYSOP QUILLBROOK [1000] Logged on locally 12-23-26", true},
        ContainsCase{"[1000]", "00.34 WALTER ALDERTON [100] Logged on at 9600 bps 12-23-26", false},
        // first, second and last byte in place, a middle one not
        ContainsCase{"[1000]", "00.34 SYSOP QUILLBROOK [1090] Logged on locally 12-23-26", false},
        ContainsCase{"[1000]", "[1000]", true}, ContainsCase{"[1000]", "[1000", false},
        // the text in the last place of lines around the lengths the groups change at
        ContainsCase{"[1000]", std::string(15, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(58, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(59, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(200, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(200, '[') + "1000]", true},
        ContainsCase{"[X]", "00.38 * File [DOOMVGA.DOC] d [F] Text Files", false},
        ContainsCase{"[X]", "00.38 * File [DOOMVGA.DOC] d [X] Text Files", true},
        ContainsCase{"aa", std::string(40, 'a'), true},
        ContainsCase{"aab", "aaaaaaaaaaaaaaaaab", true},
        ContainsCase{"\0\xff"s, std::string(30, '\xff') + "\0\xff"s, true},
        ContainsCase{"\0\xff"s, std::string(30, '\0') + "\xff\0"s, true},
        ContainsCase{"\xff\0"s, std::string(30, '\xff') + "\xfe\0"s, false},
        ContainsCase{"", "x", true}, ContainsCase{"", "", false}, ContainsCase{"x", "", false},
        ContainsCase{"abc", "ab", false}));

// The finder tests sixteen places at a time and moves groups back at the end
// of a line: it must give what the plain rule gives for the text at every
// place of lines of many lengths, on every byte value, and for the near
// misses where all but one byte of the text stand.
TEST(TextFinderTest, AgreesWithThePlainRuleEverywhere) {
  std::vector<size_t> every_length;
  for (size_t length = 0; length <= 90; length += (length < 72 ? 1 : 9)) {
    every_length.push_back(length);
  }
  const std::vector<size_t> some_lengths = {0, 2, 3, 16, 17, 18, 33, 63, 64, 65, 66, 67, 80};
  std::vector<std::pair<std::string, const std::vector<size_t>*>> texts;
  for (const std::string& text : {"[1000]"s, "[X]"s, "BETA"s, "Desc:"s, "Signed off"s, "ab"s, "aa"s,
                                  "a"s, ""s, std::string(20, 'z')}) {
    texts.push_back({text, &every_length});
  }
  for (int value = 0; value < 256; ++value) {
    texts.push_back({{static_cast<char>(value), 'q'}, &some_lengths});
    texts.push_back({{'[', static_cast<char>(value), ']'}, &some_lengths});
  }
  for (const auto& [text, lengths] : texts) {
    const TextFinder finder(text);
    for (size_t length : *lengths) {
      for (const char fill :
           {'.', text.empty() ? '.' : text.front(), text.empty() ? '.' : text.back()}) {
        const std::string blank(length, fill);
        ASSERT_EQ(finder.In(blank), PlainlyContains(blank, text)) << text << " in " << blank;
        for (size_t place = 0; place + text.size() <= length; ++place) {
          std::string line = blank;
          line.replace(place, text.size(), text);
          // (the empty text is in every line but the empty one)
          ASSERT_EQ(finder.In(line), !line.empty()) << text << " at " << place << " of " << length;
          for (size_t miss = 0; miss < text.size(); ++miss) {
            std::string near = line;
            near[place + miss] = static_cast<char>(near[place + miss] ^ 0x40);
            ASSERT_EQ(finder.In(near), PlainlyContains(near, text))
                << text << " missed at " << miss << ", place " << place << " of " << length;
          }
        }
      }
    }
  }
}

TEST(TextFinderTest, FindsEveryByteValueAmongAllOthers) {
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  for (int value = 0; value < 255; ++value) {
    const std::string pair = {static_cast<char>(value), static_cast<char>(value + 1)};
    EXPECT_TRUE(TextFinder(pair).In(all)) << value;
    const std::string swapped = {pair[1], pair[0]};
    EXPECT_FALSE(TextFinder(swapped).In(all)) << value;
  }
}

// Whether some text of the set occurs in the line, by the plain rule.
bool AnyPlainlyContains(std::string_view line, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (PlainlyContains(line, text)) return true;
  }
  return false;
}

// Texts that occur in none of the lines below, to take a set past the few
// texts that are searched one by one.
std::vector<std::string> WithFillers(std::vector<std::string> texts) {
  for (size_t i = 0; i <= TextSet::kFewTexts; ++i) texts.push_back("~~" + std::to_string(i));
  return texts;
}

struct SetCase {
  std::vector<std::string> texts;
  std::string line;
  bool found;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.texts) << " in " << testing::PrintToString(c.line);
}

class TextSetTest : public testing::TestWithParam<SetCase> {};

// Each case is tried as it stands, few texts, and with the fillers, many.
TEST_P(TextSetTest, FindsWhatThePlainRuleFinds) {
  const SetCase& c = GetParam();
  EXPECT_EQ(TextSet(c.texts).In(c.line), c.found);
  EXPECT_EQ(TextSet(WithFillers(c.texts)).In(c.line), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextSetTest,
    testing::Values(
        SetCase{{"he", "she", "his", "hers"}, "ushers", true},
        SetCase{{"he", "she", "his", "hers"}, "hxrs sxe", false},
        // "abc" goes on with "d" only; its ending "bc" goes on with "x"
        SetCase{{"abcd", "bcx"}, "abcx", true}, SetCase{{"abcd", "bcx"}, "abcbcd", false},
        SetCase{{"abcd", "bc"}, "xbcx", true},
        // after "aa" another "a" leaves "aa" standing
        SetCase{{"aab"}, "aaaaab", true}, SetCase{{"aab"}, "aaaaa", false},
        // a text that another text begins or ends with
        SetCase{{"File", "File ["}, "* File", true}, SetCase{{"ZIP]", "]"}, "A.ZIP", false},
        SetCase{{"ADULT"}, "[adult.zip] d [x] adult", false},
        SetCase{{"ADULT "}, "[ADULT.ZIP]", false}, SetCase{{"ADULT "}, "ADULT games", true},
        SetCase{{"[X]", "[S]"}, "00.38 * File [DOOMVGA.DOC] d [X] Text Files", true},
        SetCase{{"[X]", "[S]"}, "00.38 * File [DOOMVGA.DOC] d [F] Text Files", false},
        SetCase{{""}, "x", true}, SetCase{{""}, "", false}, SetCase{{"x", ""}, "", false},
        SetCase{{}, "anything", false}, SetCase{{"a"}, "", false}, SetCase{{"x", "x"}, "axa", true},
        // bytes above 127 are bytes like any other, 0 included
        SetCase{{"\xff\x80"}, "\x7f\xff\x80", true}, SetCase{{"\xff\x80"}, "\x80\xff\x7f", false},
        SetCase{{"\x80"}, "\x7f\x81\x00", false}, SetCase{{"\0\xff"s}, "\xff\0\0\xff"s, true},
        SetCase{{"\0\0"s}, "\0\xff\0"s, false}));

// Sets of every size, the sizes around the change to the automaton and some
// large enough for states without a full row, over alphabets of two to four
// bytes (0, and bytes above 127, among them), so that texts begin and end
// with one another and most lines hold a text or nearly do.
TEST(TextSetTest, AgreesWithThePlainRuleOnRandomSets) {
  std::mt19937 random(20261223);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::vector<std::string> alphabets = {"ab",       "ab\xff", "\0\x80"s, "\x7f\x80\xfe\xff",
                                              "\0a\xe0"s, "[X] "};
  const std::vector<size_t> sizes = {
      1, 2, 3, TextSet::kFewTexts, TextSet::kFewTexts + 1, 12, 40, 150, 400, 900};
  int cases = 0;
  for (int round = 0; round < 12; ++round) {
    for (size_t size : sizes) {
      const std::string& alphabet = alphabets[below(alphabets.size())];
      auto random_text = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += alphabet[below(alphabet.size())];
        return text;
      };
      // Texts of a length that a line of 40 random bytes holds one of them
      // about half the time, and one empty text in some sets.
      size_t length = 1;
      for (size_t kinds = alphabet.size(); kinds < 160 * size; kinds *= alphabet.size()) ++length;
      std::vector<std::string> texts;
      while (texts.size() < size) {
        if (texts.size() == 1 && round % 4 == 0) {
          texts.push_back("");
        } else if (below(3) == 0 && !texts.empty()) {
          // a beginning or an ending of another text
          const std::string& other = texts[below(texts.size())];
          const size_t part = std::min(other.size(), length - 1 + below(3));
          texts.push_back(below(2) == 0 ? other.substr(0, part)
                                        : other.substr(other.size() - part));
        } else {
          texts.push_back(random_text(length - 1 + below(4)));
        }
      }
      const TextSet set(texts);
      for (int i = 0; i < 300; ++i) {
        std::string line = random_text(below(40));
        if (i % 3 == 0) {
          // a text of the set, whole or with one byte changed
          const std::string& text = texts[below(texts.size())];
          std::string planted = text;
          if (!planted.empty() && i % 2 == 0) {
            char& byte = planted[below(planted.size())];
            byte = alphabet[below(alphabet.size())];
          }
          line.insert(below(line.size() + 1), planted);
        }
        ASSERT_EQ(set.In(line), AnyPlainlyContains(line, texts))
            << testing::PrintToString(line) << " among " << texts.size() << " texts over "
            << testing::PrintToString(alphabet);
        ++cases;
      }
    }
  }
  EXPECT_EQ(cases, 12 * 10 * 300);
}

// Many long texts that all begin alike: states far from the first ones, whose
// fallbacks lead through other such states.
TEST(TextSetTest, DeepStatesFallBackToTheLongestEnding) {
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) {
    texts.push_back("* Fi" + std::to_string(i * 7919 % 100000) + " [");
  }
  const TextSet set(texts);
  std::mt19937 random(14);
  for (int i = 0; i < 5000; ++i) {
    std::string line = "00.38 * File [DOOMVGA.DOC] d [F] * Fi";
    for (int digits = static_cast<int>(random() % 12); digits > 0; --digits) {
      line += static_cast<char>('0' + random() % 10);
      if (random() % 5 == 0) line += " [* Fi";
    }
    if (random() % 2 == 0) line += " [";
    ASSERT_EQ(set.In(line), AnyPlainlyContains(line, texts)) << line;
  }
}

// A state with many edges, on bytes below and above 127 alike, both among
// the first states and far beyond them.
TEST(TextSetTest, StatesWithManyEdgesOverAllByteValues) {
  for (const size_t fillers : {size_t{0}, size_t{300}}) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < fillers; ++i)
      texts.push_back("~" + std::to_string(1000000 + i * 7919 % 1000000));
    for (int value = 0; value < 256; value += 5) {
      texts.push_back("qqqqqqqq" + std::string(1, static_cast<char>(value)) + "z");
    }
    const TextSet set(texts);
    for (int value = 0; value < 256; ++value) {
      for (const std::string& end : {"z"s, "y"s, ""s}) {
        const std::string line = "xqqqqqqqqq" + std::string(1, static_cast<char>(value)) + end;
        ASSERT_EQ(set.In(line), AnyPlainlyContains(line, texts))
            << value << " after " << fillers << " fillers";
      }
    }
  }
}

TEST(TextListTest, KeepsEveryTextByteForByteInOrder) {
  const TextList list = {"", "ab", "\0\xff"s, "", std::string(300, 'z')};
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], "");
  EXPECT_EQ(list[1], "ab");
  EXPECT_EQ(list[2], "\0\xff"s);
  EXPECT_EQ(list[3], "");
  EXPECT_EQ(list[4], std::string(300, 'z'));
  std::vector<std::string> seen;
  for (std::string_view text : list) seen.emplace_back(text);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "ab", "\0\xff"s, "", std::string(300, 'z')}));
  EXPECT_EQ(list, seen);
  EXPECT_TRUE(TextList().empty());
  // An empty text is a text.
  EXPECT_FALSE(TextList{""} == TextList());
  EXPECT_FALSE((TextList{"a", "b"} == TextList{"ab"}));
  EXPECT_FALSE((TextList{"ab", ""} == TextList{"a", "b"}));
}

// Copies share their bytes until one of them is added to.
TEST(TextListTest, CopiesAreListsOfTheirOwn) {
  TextList list = {"one", "two"};
  TextList copy = list;
  const TextList other_copy = list;
  copy.push_back("three");
  list.push_back("four");
  EXPECT_EQ(list, (TextList{"one", "two", "four"}));
  EXPECT_EQ(copy, (TextList{"one", "two", "three"}));
  EXPECT_EQ(other_copy, (TextList{"one", "two"}));
  // A set keeps the texts it was made of.
  TextList many = WithFillers({"ALPHA"});
  const TextSet set(many);
  many.push_back("BETA");
  EXPECT_TRUE(set.In("xALPHAx"));
  EXPECT_FALSE(set.In("xBETAx"));
}

// The automaton follows the first bytes of the texts and compares the rest of
// each with the line where those end; these sets (each with the fillers, so
// that the automaton takes them) put texts where the two meet.
class TextSetAutomatonTest : public testing::TestWithParam<SetCase> {};

TEST_P(TextSetAutomatonTest, FindsWhatThePlainRuleFinds) {
  const SetCase& c = GetParam();
  const std::vector<std::string> texts = WithFillers(c.texts);
  ASSERT_EQ(AnyPlainlyContains(c.line, texts), c.found) << "the case itself is wrong";
  EXPECT_EQ(TextSet(texts).In(c.line), c.found);
}

const std::vector<std::string> kLongAlike = {"ABCDEFGH1", "ABCDEFGH22", "ABCDEFGHxyz",
                                             "ABCDEFGHxz"};
const std::vector<std::string> kEndingsAlike = {"axb1", "axc", "xb2", "xd", "b3", "bd"};
const std::string kZeros8(8, '\0');
const std::string kFfs9(9, '\xff');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextSetAutomatonTest,
    testing::Values(
        // texts that share more than the automaton follows
        SetCase{kLongAlike, "..ABCDEFGH2.", false}, SetCase{kLongAlike, "ABCDEFGH22", true},
        SetCase{kLongAlike, "ABCDEFGHxy", false}, SetCase{kLongAlike, "ABCDEFGHxyz", true},
        SetCase{kLongAlike, "zABCDEFGHxz", true}, SetCase{kLongAlike, "ABCDEFGHx", false},
        SetCase{kLongAlike, "ABCDEFGH", false}, SetCase{kLongAlike, "ABCDEFGHABCDEFGH1", true},
        SetCase{kLongAlike, "ABCDEFGH0", false}, SetCase{kLongAlike, "ABCDEFGH3", false},
        SetCase{kLongAlike, "ABCDEFGHy", false}, SetCase{kLongAlike, "ABCDEFGHxza", true},
        // a text that begins inside the rest of another
        SetCase{{"abcdefghij", "efgX"}, "abcdefgX", true},
        SetCase{{"abcdefghij", "efgX"}, "abcdefghiX", false},
        SetCase{{"abcdefghij", "fghij"}, "abcdefghiJfghij", true},
        // several texts whose beginnings end at the same place
        SetCase{kEndingsAlike, "axb1", true}, SetCase{kEndingsAlike, "axb2", true},
        SetCase{kEndingsAlike, "axb3", true}, SetCase{kEndingsAlike, "axbd", true},
        SetCase{kEndingsAlike, "axb4", false}, SetCase{kEndingsAlike, "axxb", false},
        SetCase{kEndingsAlike, "aaxc", true}, SetCase{kEndingsAlike, "axd", true},
        // a shared beginning that ends with the beginning of another text
        SetCase{{"pqa", "pqb", "qzz"}, "pqzz", true}, SetCase{{"pqa", "pqb", "qzz"}, "pqz", false},
        SetCase{{"pqa", "pqb", "qzz"}, "ppqb", true},
        // texts that begin with others, and zero bytes past the end of short ones
        SetCase{{"abcdefgh\0"s, "abcdefgh"}, "abcdefgh", true},
        SetCase{{"abcdefg", "abcdefg\0"s}, "abcdefg", true}, SetCase{{"ab\0"s, "ab"}, "xab", true},
        SetCase{{"ab\0"s, "abc"}, "xab", false}, SetCase{{"ab\0"s, "abc"}, "xab\0"s, true},
        SetCase{{"\0"s, "\0\0"s}, "a\0"s, true}, SetCase{{"\0\0"s, "\0a"s}, "a\0"s, false},
        SetCase{{kZeros8 + '\0', kZeros8 + '\x01'}, kZeros8 + '\x01', true},
        SetCase{{kZeros8 + '\0', kZeros8 + '\x01'}, kZeros8 + '\x02', false},
        SetCase{{kZeros8 + '\0', kZeros8 + '\x01'}, kZeros8, false},
        SetCase{{kZeros8 + '\0', kZeros8 + '\x01'}, '\x01' + kZeros8 + '\0', true},
        // bytes above 127 sort after the others
        SetCase{{kFfs9, "\xff\xfe"}, std::string(8, '\xff'), false},
        SetCase{{kFfs9, "\xff\xfe"}, std::string(12, '\xff'), true},
        SetCase{{kFfs9, "\xff\xfe", "\x7f\xff"}, "\x7f\xfe\xff\xff", false},
        SetCase{{kFfs9 + "\x01", kFfs9 + "\x80", kFfs9 + "\x7f"}, kFfs9 + "\x80", true},
        SetCase{{kFfs9 + "\x01", kFfs9 + "\x80", kFfs9 + "\x7f"}, kFfs9 + "\x81", false}));

// Many texts over a few byte values, most of them beginning with one of a few
// stems, so that they share long beginnings and end with one another, checked
// on lines against the plain rule: a text of the set is some run of the line.
TEST(TextSetTest, AgreesWithThePlainRuleOnAVeryLargeSet) {
  std::mt19937 random(5150);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::string alphabet = "ab\0\xff"s;
  auto random_text = [&](size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet[below(alphabet.size())];
    return text;
  };
  std::vector<std::string> stems;
  for (int i = 0; i < 40; ++i) stems.push_back(random_text(below(14)));
  std::vector<std::string> texts;
  texts.reserve(200000);
  size_t shortest = SIZE_MAX, longest = 0;
  while (texts.size() < 200000) {
    std::string text = stems[below(stems.size())] + random_text(11 + below(6));
    shortest = std::min(shortest, text.size());
    longest = std::max(longest, text.size());
    texts.push_back(std::move(text));
  }
  const std::unordered_set<std::string_view> set_of_texts(texts.begin(), texts.end());
  const TextSet set(texts);
  int found = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line = random_text(below(50));
    if (i % 2 == 0) {
      // a text of the set, whole or with one byte changed
      std::string planted = texts[below(texts.size())];
      if (i % 4 == 0) planted[below(planted.size())] = alphabet[below(alphabet.size())];
      line.insert(below(line.size() + 1), planted);
    }
    bool plainly = false;
    for (size_t at = 0; at < line.size() && !plainly; ++at) {
      for (size_t size = shortest; size <= longest && at + size <= line.size() && !plainly;
           ++size) {
        plainly = set_of_texts.count(std::string_view(line).substr(at, size)) > 0;
      }
    }
    ASSERT_EQ(set.In(line), plainly) << testing::PrintToString(line);
    found += plainly ? 1 : 0;
  }
  // Every whole text planted is found, and most lines hold none.
  EXPECT_GE(found, 750);
  EXPECT_LT(found, 1500);
}

}  // namespace
}  // namespace quarl
