/*
 * Reads a compiled message catalogue from memory and answers lookups in it. Parse checks the
 * header, the tables and the strings against the length of the bytes, sorts the entries, then
 * takes the number of plural forms and the formula from the header entry. Reader builds the
 * formula as a tree, and Evaluate runs that tree for a given n. Lookups are binary searches over
 * the sorted entries; FindPlural also asks PluralIndex which form to take. Entries are views into
 * the stored bytes and the pointers handed out lead there too, so they last no longer than that
 * buffer.
 */
#include "engine/api/MoCatalog.h"

#include <algorithm>
#include <cstring>

namespace tesmarin {

// A node of a plural formula: a number, n, or an operator over one to three operands.
class MoCatalog::Formula {
 public:
  enum class Op { Number, N, Not, Mul, Div, Mod, Add, Sub, Less, LessEq, Greater,
                  GreaterEq, Equal, NotEqual, And, Or, Choose };
  Op op = Op::Number;
  unsigned long value = 0;
  // Not uses a alone, the two-sided operators a and b, and Choose all three as test, yes and no.
  // Number and N leave them null.
  std::shared_ptr<const Formula> a, b, c;
};

namespace {

using Formula = MoCatalog::Formula;
using Node = std::shared_ptr<const Formula>;

// The caller makes sure that the four bytes from at lie inside bytes. memcpy allows any alignment,
// and a swap turns 0x01020304 into 0x04030201.
std::uint32_t Word(const std::string& bytes, std::size_t at, bool swapped) {
  std::uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, 4);
  if (swapped)
    w = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
  return w;
}

// Recursive descent over C's precedence, as gettext reads a formula: ?: then || && == !=
// < <= > >= + - * / % and the unary !. Depth is bounded, so a crafted formula cannot
// exhaust the stack.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Text left over after a complete expression fails it: "n 1" is no formula.
  Node Whole() {
    Node node = Conditional(0);
    Skip();
    return node && at_ == text_.size() ? node : nullptr;
  }

 private:
  static constexpr int kDeepest = 64;

  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n'))
      ++at_;
  }
  // Moves on only past a token that matches, so callers can try one token after another at the
  // same place.
  bool Take(std::string_view token) {
    Skip();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  // A missing operand makes the result null, so a failure deep in the text passes up through the
  // callers, and a finished node has the operands its operator needs.
  static Node Make(Formula::Op op, Node a, Node b = nullptr, Node c = nullptr) {
    if (!a || ((op != Formula::Op::Not) && !b) || (op == Formula::Op::Choose && !c))
      return nullptr;
    auto node = std::make_shared<Formula>();
    node->op = op;
    node->a = std::move(a);
    node->b = std::move(b);
    node->c = std::move(c);
    return node;
  }

  Node Conditional(int depth) {
    if (depth > kDeepest) return nullptr;
    Node test = Binary(0, depth);
    if (!test || !Take("?")) return test;
    Node yes = Conditional(depth + 1);
    if (!yes || !Take(":")) return nullptr;
    // The part after the colon is again a whole conditional, so "n==1 ? 0 : n==2 ? 1 : 2" groups
    // to the right as in C, and n = 2 gives 1.
    return Make(Formula::Op::Choose, test, yes, Conditional(depth + 1));
  }

  // Levels from the loosest: ||, &&, equality, relation, additive, multiplicative.
  Node Binary(int level, int depth) {
    if (level == 6) return Unary(depth);
    // "<=" and ">=" stand before "<" and ">": tried first, "<" would match in "n<=1" and leave
    // "=1", which is no operand.
    static const std::vector<std::pair<std::string_view, Formula::Op>> kLevels[6] = {
        {{"||", Formula::Op::Or}},
        {{"&&", Formula::Op::And}},
        {{"==", Formula::Op::Equal}, {"!=", Formula::Op::NotEqual}},
        {{"<=", Formula::Op::LessEq}, {">=", Formula::Op::GreaterEq},
         {"<", Formula::Op::Less}, {">", Formula::Op::Greater}},
        {{"+", Formula::Op::Add}, {"-", Formula::Op::Sub}},
        {{"*", Formula::Op::Mul}, {"/", Formula::Op::Div}, {"%", Formula::Op::Mod}}};
    Node left = Binary(level + 1, depth);
    // A chain of one level is as long as the text allows, no deeper.
    while (left) {
      bool found = false;
      for (const auto& [token, op] : kLevels[level])
        if (Take(token)) {
          // The right side is read one level tighter, which groups a chain to the left: 7-3-2 is
          // (7-3)-2 = 2. A bad right side makes left null and ends the loop.
          left = Make(op, left, Binary(level + 1, depth));
          found = true;
          break;
        }
      if (!found) break;
    }
    return left;
  }

  Node Unary(int depth) {
    // Checked here as well as in Conditional, because a run of "!" recurses without passing
    // through there.
    if (depth > kDeepest) return nullptr;
    if (Take("!")) return Make(Formula::Op::Not, Unary(depth + 1));
    if (Take("(")) {
      Node inside = Conditional(depth + 1);
      return inside && Take(")") ? inside : nullptr;
    }
    Skip();
    if (at_ < text_.size() && text_[at_] == 'n') {
      ++at_;
      auto node = std::make_shared<Formula>();
      node->op = Formula::Op::N;
      return node;
    }
    if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return nullptr;
    unsigned long value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      // Tested before the multiplication, so the largest result is 1000000009, which fits an
      // unsigned long of 32 bits, as on Windows.
      if (value > 100000000) return nullptr;
      value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
    }
    auto node = std::make_shared<Formula>();
    node->value = value;
    return node;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::shared_ptr<const MoCatalog::Formula> MoCatalog::ReadFormula(std::string_view text) {
  return Reader(text).Whole();
}

unsigned long MoCatalog::Evaluate(const Formula& f, unsigned long n) {
  using Op = Formula::Op;
  switch (f.op) {
    case Op::Number:
      return f.value;
    case Op::N:
      return n;
    case Op::Not:
      return Evaluate(*f.a, n) == 0;
    case Op::Choose:
      return Evaluate(*f.a, n) != 0 ? Evaluate(*f.b, n) : Evaluate(*f.c, n);
    case Op::And:
      return Evaluate(*f.a, n) != 0 && Evaluate(*f.b, n) != 0;
    case Op::Or:
      return Evaluate(*f.a, n) != 0 || Evaluate(*f.b, n) != 0;
    default:
      break;
  }
  // The operators that may skip an operand, and the nodes without two of them, have returned
  // above, so both a and b exist here.
  const unsigned long a = Evaluate(*f.a, n), b = Evaluate(*f.b, n);
  switch (f.op) {
    case Op::Mul: return a * b;
    case Op::Div: return b == 0 ? 0 : a / b;  // gettext raises SIGFPE; a catalogue never wins by it
    case Op::Mod: return b == 0 ? 0 : a % b;
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Less: return a < b;
    case Op::LessEq: return a <= b;
    case Op::Greater: return a > b;
    case Op::GreaterEq: return a >= b;
    case Op::Equal: return a == b;
    case Op::NotEqual: return a != b;
    default: return 0;
  }
}

std::optional<MoCatalog> MoCatalog::Parse(std::string bytes) {
  // The header words read below end at byte 20, so this length covers them.
  if (bytes.size() < 28) return std::nullopt;
  MoCatalog catalogue;
  // The entries will be views into bytes_, so the bytes are stored before the first view is taken.
  catalogue.bytes_ = std::move(bytes);
  const std::string& b = catalogue.bytes_;
  // Read in the machine's own byte order: the magic reversed means that the file was written in
  // the other order and its words need swapping.
  const std::uint32_t magic = Word(b, 0, false);
  bool swapped = false;
  if (magic == 0xde120495u)
    swapped = true;
  else if (magic != 0x950412deu)
    return std::nullopt;
  // Revision 0 and 1 share the tables read here; a later major revision is unknown.
  if ((Word(b, 4, swapped) >> 16) > 1) return std::nullopt;
  // Held in 64 bits, so the sums in the bounds checks cannot wrap around.
  const std::uint64_t count = Word(b, 8, swapped);
  const std::uint64_t originals = Word(b, 12, swapped), translations = Word(b, 16, swapped);
  // Each entry takes two 8-byte table rows: a count the file cannot hold is a lie.
  if (count > b.size() / 16 || originals + count * 8 > b.size() ||
      translations + count * 8 > b.size())
    return std::nullopt;
  // row lies in a table already checked. Testing offset first keeps the subtraction from going
  // below zero: in 100 bytes with offset 90, length 9 passes if byte 99 is NUL, and length 10
  // fails.
  const auto text = [&](std::uint64_t row) -> std::optional<std::string_view> {
    const std::uint64_t length = Word(b, row, swapped), offset = Word(b, row + 4, swapped);
    // The string and the NUL that ends it lie within the file.
    if (offset > b.size() || length >= b.size() - offset || b[offset + length] != '\0')
      return std::nullopt;
    return std::string_view(b).substr(offset, length);
  };
  catalogue.entries_.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const auto original = text(originals + k * 8), translation = text(translations + k * 8);
    if (!original || !translation) return std::nullopt;
    catalogue.entries_.push_back({*original, *translation});
  }
  // msgfmt sorts the originals; a catalogue made otherwise is sorted here.
  std::stable_sort(catalogue.entries_.begin(), catalogue.entries_.end(),
                   [](const Entry& x, const Entry& y) { return x.original < y.original; });
  // HeaderField searches by bisection, so it has to wait for the sort.
  const std::string forms = catalogue.HeaderField("Plural-Forms");
  if (const auto at = forms.find("nplurals="); at != std::string::npos) {
    // The cap at each digit keeps a long number from overflowing. A count of 0, or no digits,
    // leaves forms_ at its default.
    unsigned long nplurals = 0;
    for (std::size_t i = at + 9; i < forms.size() && forms[i] >= '0' && forms[i] <= '9'; ++i)
      nplurals = std::min<unsigned long>(nplurals * 10 + static_cast<unsigned long>(forms[i] - '0'), 1000);
    if (nplurals > 0) catalogue.forms_ = nplurals;
  }
  // This cannot hit "nplurals=", where an "s" stands before the "=". A formula that cannot be read
  // leaves plural_ null, and PluralIndex then goes by n != 1.
  if (const auto at = forms.find("plural="); at != std::string::npos) {
    std::string_view formula = std::string_view(forms).substr(at + 7);
    formula = formula.substr(0, formula.find(';'));
    catalogue.plural_ = ReadFormula(formula);
  }
  return catalogue;
}

// Needs entries_ in the order the sort gave them. Of two equal originals the first in the file is
// found, since the sort is stable and lower_bound stops at the first.
const MoCatalog::Entry* MoCatalog::Lookup(std::string_view original) const {
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), original,
      [](const Entry& e, std::string_view key) { return e.original < key; });
  return it != entries_.end() && it->original == original ? &*it : nullptr;
}

const char* MoCatalog::Find(std::string_view original) const {
  const Entry* entry = Lookup(original);
  // An empty translation is none (gettext's rule too).
  return entry && !entry->translation.empty() ? entry->translation.data() : nullptr;
}

const char* MoCatalog::FindPlural(std::string_view original, unsigned long n) const {
  // A plural entry is keyed by "singular\0plural": the first entry at or past the
  // singular whose key starts with it and a NUL.
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), original,
      [](const Entry& e, std::string_view key) { return e.original < key; });
  if (it == entries_.end() || it->original.size() <= original.size() ||
      it->original.substr(0, original.size()) != original || it->original[original.size()] != '\0')
    return nullptr;
  unsigned long index = PluralIndex(n);
  std::string_view forms = it->translation;
  // Each turn drops one form and its NUL: index 1 turns "file\0files" into "files". A translation
  // with too few forms gives nullptr.
  for (; index > 0; --index) {
    const std::size_t end = forms.find('\0');
    if (end == std::string_view::npos) return nullptr;
    forms = forms.substr(end + 1);
  }
  const std::size_t end = forms.find('\0');
  const std::string_view form = forms.substr(0, end);
  // The form ends at its own NUL or, if it is the last, at the one Parse found after the string,
  // so it reads as a C string.
  return form.empty() ? nullptr : form.data();
}

std::vector<std::string_view> MoCatalog::Originals() const {
  std::vector<std::string_view> originals;
  for (const Entry& entry : entries_) originals.push_back(entry.original);
  return originals;
}

std::string MoCatalog::HeaderField(std::string_view name) const {
  const Entry* header = Lookup("");
  if (!header) return {};
  // The added newline lets a field on the first line match, while the one in key keeps "Language"
  // from matching inside "X-Language".
  const std::string text = "\n" + std::string(header->translation);
  const std::string key = "\n" + std::string(name) + ": ";
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  // With no newline after the value, substr cuts the oversized count to the rest of the text.
  return text.substr(start, text.find('\n', start) - start);
}

unsigned long MoCatalog::PluralIndex(unsigned long n) const {
  const unsigned long index = plural_ ? Evaluate(*plural_, n) : (n != 1 ? 1 : 0);
  // A formula that names a form the catalogue has not: the first, as gettext falls back.
  return index < forms_ ? index : 0;
}

}  // namespace tesmarin
