/*
 * Turns a filter text into a tree of nodes and evaluates that tree on one row at a time.
 * TRecordFilter::Parse trims the text and hands it to FilterParser, whose methods descend from OR
 * through AND and NOT to comparisons and single operands, sharing one read position. Passes then
 * walks the finished tree with Eval, which yields a value for each node it visits. Parsing checks
 * only the syntax: field names are looked up while a row is evaluated, so an unknown name raises
 * there.
 */
#include "platform/Data.Filter.h"

#include <optional>

#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"

namespace dac {

// Cmp and Like need a and b, Not and IsNull only a. Eval follows these pointers unchecked, so the
// parser must fill those its kind needs.
struct FilterNode {
  enum Kind { Literal, FieldRef, And, Or, Not, Cmp, Like, IsNull } kind = Literal;
  TValue value;         // Literal
  std::string field;    // FieldRef (name)
  std::string op;       // Cmp: = <> < > <= >=
  bool negate = false;  // Like / IsNull
  std::shared_ptr<FilterNode> a, b;
  // And / Or: every operand, so that a long chain ("x=1 OR x=2 OR ...")
  // makes a wide node, not a deep one.
  std::vector<std::shared_ptr<FilterNode>> operands;
};

namespace {

// Each level calls the next tighter one, which gives the precedence: "x=1 OR y=2 AND z=3" becomes
// Or(x=1, And(y=2, z=3)). Nodes copy what they need, so the tree may outlive the text; the parser
// may not.
class FilterParser {
 public:
  using Node = std::shared_ptr<FilterNode>;
  explicit FilterParser(std::string_view text) : s_(text) {}

  Node Parse() {
    Node n = ParseOr();
    Skip();
    // Comparisons do not chain: "a = 1 = 2" is read as far as the 1, and the second "=" is refused
    // here at position 7.
    if (i_ != s_.size()) Fail("unexpected text");
    return n;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    throw EDatabaseError("Filter expression incorrectly formatted: " + why + " at position " + std::to_string(i_ + 1) +
                         " of '" + std::string(s_) + "'");
  }
  void Skip() {
    while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= ' ') ++i_;
  }
  bool Word(std::string_view w) {
    Skip();
    if (!kvx::SameTextAZ(s_.substr(i_, w.size()), w)) return false;
    size_t end = i_ + w.size();
    // The keyword must end here, or a field named ORDER would be read as OR.
    if (end < s_.size() && (kvx::IsAsciiAlnum(s_[end]) || s_[end] == '_')) return false;
    i_ = end;
    return true;
  }
  bool Sym(std::string_view sym) {
    Skip();
    if (s_.substr(i_, sym.size()) == sym) {
      i_ += sym.size();
      return true;
    }
    return false;
  }
  Node Make(FilterNode::Kind k) {
    auto n = std::make_shared<FilterNode>();
    n->kind = k;
    return n;
  }
  // One operator's chain as one node: "a OR b OR c" is Or(a, b, c).
  Node ParseChain(FilterNode::Kind kind, std::string_view word, Node (FilterParser::*operand)()) {
    Node first = (this->*operand)();
    if (!Word(word)) return first;
    Node n = Make(kind);
    n->operands.push_back(std::move(first));
    do {
      n->operands.push_back((this->*operand)());
    } while (Word(word));
    return n;
  }
  Node ParseOr() { return ParseChain(FilterNode::Or, "OR", &FilterParser::ParseAnd); }
  Node ParseAnd() { return ParseChain(FilterNode::And, "AND", &FilterParser::ParseNot); }
  Node ParseNot() {
    if (Word("NOT")) {
      Deeper deeper(*this);
      Node n = Make(FilterNode::Not);
      n->a = ParseNot();
      return n;
    }
    return ParseCmp();
  }
  Node ParseCmp() {
    Node left = ParsePrimary();
    Skip();
    // The two-character operators come first: were "<" tried before "<=", it would match and leave
    // "=" where an operand must start.
    static const char* kOps[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
    for (const char* op : kOps) {
      if (Sym(op)) {
        Node n = Make(FilterNode::Cmp);
        n->op = std::string(op) == "!=" ? "<>" : op;
        n->a = left;
        n->b = ParsePrimary();
        return n;
      }
    }
    // NOT is taken here only before LIKE. Otherwise the position goes back, so the error for "x
    // NOT 5" points at NOT and not past it.
    size_t save = i_;
    bool neg = Word("NOT");
    if (Word("LIKE")) {
      Node n = Make(FilterNode::Like);
      n->negate = neg;
      n->a = left;
      n->b = ParsePrimary();
      return n;
    }
    i_ = save;
    if (Word("IS")) {
      Node n = Make(FilterNode::IsNull);
      n->negate = Word("NOT");
      if (!Word("NULL")) Fail("NULL expected after IS");
      n->a = left;
      return n;
    }
    return left;
  }
  Node ParsePrimary() {
    Skip();
    if (i_ >= s_.size()) Fail("operand expected");
    char c = s_[i_];
    if (c == '(') {
      ++i_;
      Deeper deeper(*this);
      Node n = ParseOr();
      if (!Sym(")")) Fail("')' expected");
      return n;
    }
    if (c == '\'' || c == '"') {
      char q = c;
      ++i_;
      std::string text;
      for (;;) {
        if (i_ >= s_.size()) Fail("unterminated text");
        // A doubled quote stands for one, so 'a''b' gives a'b. The other kind of quote is an
        // ordinary character inside the text.
        if (s_[i_] == q) {
          if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
            text += q;
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        text += s_[i_++];
      }
      Node n = Make(FilterNode::Literal);
      n->value = TValue(std::move(text));
      return n;
    }
    if (kvx::IsAsciiDigit(c) || c == '-' || c == '+' || c == '.') {
      size_t start = i_++;
      while (i_ < s_.size() && (kvx::IsAsciiDigit(s_[i_]) || s_[i_] == '.')) ++i_;
      std::string num(s_.substr(start, i_ - start));
      Node n = Make(FilterNode::Literal);
      if (num.find('.') == std::string::npos) {
        std::optional<long long> whole = kvx::ParseWholeNumber<long long>(num);
        if (!whole) Fail("number expected");
        n->value = TValue(*whole);
      } else if (auto cur = kvx::Currency::Parse(num)) {
        n->value = TValue(*cur);
      } else {
        Fail("number expected");
      }
      return n;
    }
    if (c == '[') {
      // The name runs to the first "]" and is kept untrimmed. Brackets thus allow names with
      // spaces, or names such as [NULL] that would otherwise be keywords.
      size_t end = s_.find(']', i_);
      if (end == std::string_view::npos) Fail("']' expected");
      Node n = Make(FilterNode::FieldRef);
      n->field = std::string(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
      return n;
    }
    if (kvx::IsAsciiAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
      // Word matches whole words only, so NULLABLE remains a field name. A failed Word leaves the
      // position at the start of the name.
      if (Word("NULL")) {
        Node n = Make(FilterNode::Literal);
        n->value = TValue::Null();
        return n;
      }
      const bool is_true = Word("TRUE");
      if (is_true || Word("FALSE")) {
        Node n = Make(FilterNode::Literal);
        n->value = TValue(is_true);
        return n;
      }
      size_t start = i_;
      while (i_ < s_.size() &&
             (kvx::IsAsciiAlnum(s_[i_]) || s_[i_] == '_' || static_cast<unsigned char>(s_[i_]) >= 0x80))
        ++i_;
      Node n = Make(FilterNode::FieldRef);
      n->field = std::string(s_.substr(start, i_ - start));
      return n;
    }
    Fail("operand expected");
  }

  // One more bracket or NOT open. Filters come from report definitions and
  // callers' texts: each level is a few frames of this reader and of the
  // evaluation, so a text of thousands of "(" is refused, not followed.
  class Deeper {
   public:
    explicit Deeper(FilterParser& p) : p_(p) {
      // The 200th open level passes and the 201st raises.
      if (++p_.depth_ > kMaxDepth) p_.Fail("brackets and NOT nest more than " + std::to_string(kMaxDepth) + " deep");
    }
    ~Deeper() { --p_.depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

   private:
    FilterParser& p_;
  };
  static constexpr int kMaxDepth = 200;

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

namespace {

// Only the last "%" is remembered: on a mismatch it takes one more character and matching resumes
// behind it. For "abcbd" against "%bd", the "b" at 1 matches but "c" is not "d"; the "%" grows
// until the "b" at 3, where "bd" reaches the end of both. The match must cover the whole text, and
// trailing "%" may match nothing.
bool LikeMatch(std::string_view text, std::string_view pattern) {
  // Iterative wildcard match; "_" takes one UTF-8 character.
  size_t t = 0, p = 0, star_p = std::string_view::npos, star_t = 0;
  auto char_len = [](std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // The limit keeps a character cut off at the end of the text from moving the position past it.
    return std::min(n, s.size() - i);
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star_p = p++;
      star_t = t;
    } else if (p < pattern.size() && pattern[p] == '_') {
      t += char_len(text, t);
      ++p;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++t;
      ++p;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      star_t += char_len(text, star_t);
      t = star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace

namespace {

TValue Eval(const FilterNode& n, const std::vector<TValue>& row, const TFieldIndex& by_name, bool ci);

bool Truth(const TValue& v) {
  if (v.IsEmpty()) return false;
  try {
    return v.AsBoolean();
  } catch (const EConvertError&) {
    return !v.AsString().empty();
  }
}

TValue Eval(const FilterNode& n, const std::vector<TValue>& row, const TFieldIndex& by_name, bool ci) {
  using K = FilterNode;
  switch (n.kind) {
    case K::Literal: return n.value;
    case K::FieldRef: {
      auto it = by_name.find(n.field);
      // AND and OR stop at the first deciding operand, so in "x=1 OR nosuch=2" the unknown name
      // raises only on rows where x is not 1.
      if (it == by_name.end()) throw EDatabaseError("Field '" + n.field + "' not found");
      return row[static_cast<size_t>(it->second)];
    }
    case K::And:
      for (const auto& o : n.operands)
        if (!Truth(Eval(*o, row, by_name, ci))) return TValue(false);
      return TValue(true);
    case K::Or:
      for (const auto& o : n.operands)
        if (Truth(Eval(*o, row, by_name, ci))) return TValue(true);
      return TValue(false);
    // There is no third, unknown truth value: for a null x, "NOT x LIKE 'a%'" is true, while "x
    // NOT LIKE 'a%'" is false through the null check in Like.
    case K::Not: return TValue(!Truth(Eval(*n.a, row, by_name, ci)));
    case K::IsNull: {
      bool null = Eval(*n.a, row, by_name, ci).IsEmpty();
      return TValue(n.negate ? !null : null);
    }
    case K::Like: {
      TValue a = Eval(*n.a, row, by_name, ci), b = Eval(*n.b, row, by_name, ci);
      if (a.IsEmpty() || b.IsEmpty()) return TValue(false);
      std::string ta = a.AsString(), tb = b.AsString();
      if (ci) {
        ta = FoldCase(ta);
        tb = FoldCase(tb);
      }
      bool m = LikeMatch(ta, tb);
      return TValue(n.negate ? !m : m);
    }
    case K::Cmp: {
      TValue a = Eval(*n.a, row, by_name, ci), b = Eval(*n.b, row, by_name, ci);
      if (a.IsEmpty() || b.IsEmpty()) {
        // "= NULL" and "<> NULL" read as IS NULL / IS NOT NULL.
        bool both = a.IsEmpty() && b.IsEmpty();
        // The values decide, not the word NULL in the filter: two null fields are equal, and a
        // null field "<> 5" is true. Ordering operators give false.
        if (n.op == "=") return TValue(both);
        if (n.op == "<>") return TValue(!both);
        return TValue(false);
      }
      int c = CompareValues(a, b, ci);
      if (n.op == "=") return TValue(c == 0);
      if (n.op == "<>") return TValue(c != 0);
      if (n.op == "<") return TValue(c < 0);
      if (n.op == ">") return TValue(c > 0);
      if (n.op == "<=") return TValue(c <= 0);
      // Only ">=" is left, as the parser stores "!=" as "<>".
      return TValue(c >= 0);
    }
  }
  return TValue(false);
}

}  // namespace

std::shared_ptr<const TRecordFilter> TRecordFilter::Parse(std::string_view text) {
  const std::string_view trimmed = kvx::TrimControls(text);
  if (trimmed.empty()) return nullptr;
  // Error positions count from the first non-blank character.
  text.remove_prefix(static_cast<size_t>(trimmed.data() - text.data()));
  // Trailing blanks are still in the text; the parser skips them before its end check. The
  // constructor is private, which rules out make_shared.
  return std::shared_ptr<const TRecordFilter>(new TRecordFilter(FilterParser(text).Parse()));
}

bool TRecordFilter::Passes(const std::vector<TValue>& row, const TFieldIndex& fields,
                           bool case_insensitive) const {
  // The root may be any node, so a filter of just a field name passes the rows where that value
  // counts as true.
  return Truth(Eval(*root_, row, fields, case_insensitive));
}

}  // namespace dac
