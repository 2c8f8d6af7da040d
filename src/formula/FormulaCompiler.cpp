/*
 * Compiles formula source into a flat, ordered list of step strings, breaking bracket groups,
 * function arguments and operator chains into temporaries that a later evaluator can run one by
 * one. Compile walks the source line by line, skips blank and comment lines, normalises each line
 * with PrepareLine and passes every statement to CompileStatement. CompileStatement reduces
 * bracket groups innermost-first through ReuseOrCompile, then CompileExpression splits what is
 * left by operator precedence. Compile sets steps_, error_ and lineIndex_, and every helper reads
 * them, so the helpers work only during a Compile call.
 */
#include "FormulaCompiler.h"

#include "FormulaText.h"
#include "FuncList.h"

#include <cstdio>

namespace vantrel::formula {

namespace {

// Statements past the hundredth on one line are ignored without an error.
constexpr int kMaxStatementsPerLine = 100;
// Holds the place of one quoted string while brackets are reduced, and is swapped back before the
// final expression is compiled.
constexpr std::string_view kQuotePlaceholder = "@@@@_s";

// Replaces every occurrence of `from` (any letter case) by `to`.
void ReplaceAllNoCase(std::string &s, std::string_view from, std::string_view to)
{
    const std::string lowFrom = ToLowerAscii(from);
    size_t pos = 0;
    while (pos + from.size() <= s.size()) {
        if (IEquals(std::string_view(s).substr(pos, from.size()), lowFrom)) {
            s.replace(pos, from.size(), to);
            // Scanning resumes past the inserted text, so a replacement is never matched again.
            pos += to.size();
        } else {
            ++pos;
        }
    }
}

// Apostrophes toggle a quoted state in which brackets are not counted. A close bracket with no
// open one before it fails at once: ")(" fails at its first character although the totals match.
bool BracketsBalance(std::string_view s)
{
    int depth = 0;
    bool quoted = false;
    for (char c : s) {
        if (c == '\'') quoted = !quoted;
        else if (!quoted && c == '(') ++depth;
        else if (!quoted && c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

// Only upper case is checked, because PrepareLine has upper-cased everything outside quotes.
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Operand and operator tokens of an expression without brackets. Operands may be empty
// (two operators in a row); a "-" at the start or right after an operator is a sign.
std::vector<std::string> Tokenise(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string operand;
    bool quoted = false, afterOperator = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') quoted = !quoted;
        if (quoted || c == '\'' || !IsOperatorChar(c)) {
            operand += c;
            afterOperator = false;
            continue;
        }
        // A minus at the very start or right after an operator joins the operand as a sign: "A*-B"
        // gives A, *, -B, while "A-B" gives A, -, B.
        if (c == '-' && (i == 0 || afterOperator)) {
            operand += c;
            afterOperator = false;
            continue;
        }
        std::string op(1, c);
        // Only <= and >= become one token; "<>" gives "<", an empty operand and ">".
        if ((c == '<' || c == '>') && i + 1 < text.size() && text[i + 1] == '=') {
            op += '=';
            ++i;
        }
        tokens.push_back(std::move(operand));
        operand.clear();
        tokens.push_back(std::move(op));
        afterOperator = true;
    }
    // An empty trailing operand is dropped, so "A+" gives two tokens and the even count is
    // rejected later.
    if (!operand.empty()) tokens.push_back(std::move(operand));
    return tokens;
}

bool IsOperatorToken(const std::string &t)
{
    // Apart from single characters, only <= and >= qualify, so a signed operand such as "-B" is
    // never taken for an operator.
    return !t.empty() && IsOperatorChar(t[0]) && (t.size() == 1 || t == "<=" || t == ">=");
}

} // namespace

TFormulaCompiler::TFormulaCompiler(const TFunclist &funcs, MessageFn message)
    : funcs_(funcs), message_(std::move(message))
{
}

std::string TFormulaCompiler::PrepareLine(std::string_view line)
{
    std::string s(TrimView(line));
    // The and/or words become & and | only where spaces or brackets set them apart, and this must
    // run before blanks are stripped: "a>1 and b<2" ends as "A>1&B<2".
    ReplaceAllNoCase(s, ")and ", ")&");
    ReplaceAllNoCase(s, ")and( ", ")&(");
    ReplaceAllNoCase(s, " and ", "&");
    ReplaceAllNoCase(s, ")or ", ")|");
    ReplaceAllNoCase(s, ")or(", ")|(");
    ReplaceAllNoCase(s, " or ", "|");

    std::string out;
    out.reserve(s.size());
    bool quoted = false;
    for (char c : s) {
        if (c == '\'') quoted = !quoted;
        // Inside quotes, blanks and letter case are kept.
        if (!quoted && (c == ' ' || c == '\t')) continue;
        if (!quoted && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        out += c;
    }
    // Only one trailing semicolon is dropped, so the last statement does not leave an empty field
    // behind it.
    if (!out.empty() && out.back() == ';') out.pop_back();
    return out;
}

bool TFormulaCompiler::Compile(std::string_view source, std::vector<std::string> &steps, std::string &error)
{
    steps_ = &steps;
    error_ = &error;
    size_t start = 0;
    // start reaches size after a final newline, so the loop runs once more on an empty line that
    // is then skipped; a last line without a newline is still compiled.
    for (lineIndex_ = 0; start <= source.size(); ++lineIndex_) {
        size_t end = source.find('\n', start);
        std::string_view raw = source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? source.size() + 1 : end + 1;

        std::string_view trimmed = TrimView(raw);
        if (trimmed.empty() || trimmed[0] == '*' || trimmed[0] == '#') continue;
        const std::string line = PrepareLine(trimmed);
        const auto statements = SplitFields(line, ";");
        for (size_t k = 0; k < statements.size() && k < size_t(kMaxStatementsPerLine); ++k) {
            // An empty statement ends the line, so nothing after two semicolons in a row is
            // compiled.
            if (statements[k].empty()) break;
            if (!CompileStatement(statements[k])) return false;
        }
    }
    return true;
}

// Messages number lines from one, while lineIndex_ counts from zero.
bool TFormulaCompiler::Fail(const char *what)
{
    *error_ = "第 " + std::to_string(lineIndex_ + 1) + " 行:" + what;
    return false;
}

std::string TFormulaCompiler::NewTemp(bool opensStatement) const
{
    char buf[48];
    // L_ marks a temporary that opens a statement, @_ an inner one; both carry the zero-based line
    // and the current step count, e.g. "@_2_5".
    std::snprintf(buf, sizeof buf, opensStatement ? "L_%d_%d" : "@_%d_%d", lineIndex_, int(steps_->size()));
    return buf;
}

// The name of an earlier step NAME:=text that still holds its value, or a new temporary
// compiled from text.
std::string TFormulaCompiler::ReuseOrCompile(const std::string &text, bool opensStatement, bool &ok)
{
    const auto &steps = *steps_;
    for (size_t k = 0; k < steps.size(); ++k) {
        const size_t p = steps[k].find(":=");
        // A step NAME:=text with exactly this text is reused only if no later step assigns NAME
        // again, since its value would then differ.
        if (p == std::string::npos || std::string_view(steps[k]).substr(p + 2) != text) continue;
        const std::string name = steps[k].substr(0, p);
        bool reassigned = false;
        for (size_t later = k + 1; later < steps.size() && !reassigned; ++later) {
            const Assignment a = FindAssignment(steps[later], false);
            reassigned = a.found() && std::string_view(steps[later]).substr(0, a.pos) == name;
        }
        if (!reassigned) return name;
    }
    std::string temp = NewTemp(opensStatement);
    // ok reflects only the compiling of a new temporary; a reused name leaves it as the caller set
    // it.
    ok = CompileExpression(temp + ":=" + text, std::string());
    return temp;
}

bool TFormulaCompiler::CompileStatement(std::string st)
{
    // Quoted text is kept out of the way of the bracket reduction.
    std::string quoted;
    // Only the first pair of apostrophes is set aside; any later quoted text stays in place.
    if (size_t q1 = st.find('\''); q1 != std::string::npos) {
        if (size_t q2 = st.find('\'', q1 + 1); q2 != std::string::npos) {
            quoted = st.substr(q1, q2 - q1 + 1);
            st.replace(q1, q2 - q1 + 1, kQuotePlaceholder);
        }
    }

    const Assignment a = FindAssignment(st, true);
    std::string prefix = a.found() ? st.substr(0, a.pos + a.len) : std::string();
    std::string expr = a.found() ? st.substr(a.pos + a.len) : st;

    // Only the part after the assignment is checked.
    if (!BracketsBalance(expr)) return Fail("括号不配匹");

    std::string suffix;
    if (size_t comma = FindStyleComma(expr); comma != std::string::npos) {
        // Everything from this comma on is set aside and appended unchanged to the statement's
        // final step.
        suffix = expr.substr(comma);
        expr.erase(comma);
    }

    // The first close bracket and the nearest open bracket before it enclose an innermost group,
    // and the capitals just before it name its function. "X:=(A+B)*C" gives the step "@_0_0:=A+B"
    // and leaves "@_0_0*C".
    for (size_t close; (close = FindOutsideQuotes(expr, ')')) != std::string::npos;) {
        const size_t open = expr.rfind('(', close);
        if (open == std::string::npos) return Fail("括号不配匹");
        size_t nameStart = open;
        while (nameStart > 0 && IsLetter(expr[nameStart - 1])) --nameStart;
        const std::string name = expr.substr(nameStart, open - nameStart);
        const std::string inside = expr.substr(open + 1, close - open - 1);
        const bool wholeExpression = nameStart == 0 && close + 1 == expr.size();
        const bool hasOperators = CountOperators(inside) > 0;

        // A call with no operators in its arguments that spans the whole expression is kept as
        // written.
        if (!hasOperators && wholeExpression) break; // a plain call
        // An unknown function is reported through the message callback, not the error text, and
        // compiling stops.
        if (!name.empty() && !funcs_.Find(name)) {
            if (message_) message_("第" + std::to_string(lineIndex_ + 1) + "行 函数:" + name + " 尚不支持!");
            return false;
        }

        std::string group;
        if (!name.empty()) {
            std::string rebuilt = name + "(";
            if (hasOperators) {
                auto args = SplitFields(inside, ",");
                for (size_t k = 0; k < args.size(); ++k) {
                    // Only arguments that contain operators become temporaries; plain ones are
                    // copied as written.
                    if (CountOperators(args[k]) > 0) {
                        bool ok = true;
                        args[k] = ReuseOrCompile(args[k], false, ok);
                        if (!ok) return false;
                    }
                    rebuilt += (k ? "," : "") + args[k];
                }
            } else {
                rebuilt += inside;
            }
            rebuilt += ")";
            // A call spanning the whole expression needs no temporary of its own once its
            // arguments are reduced.
            if (wholeExpression) {
                expr = std::move(rebuilt);
                break;
            }
            group = std::move(rebuilt);
        } else {
            group = inside;
        }
        bool ok = true;
        const std::string temp = ReuseOrCompile(group, prefix.empty() && nameStart == 0, ok);
        if (!ok) return false;
        // The name and both brackets give way to the temporary, so the next pass finds the next
        // close bracket.
        expr.replace(nameStart, close + 1 - nameStart, temp);
    }

    if (!quoted.empty()) {
        for (std::string *s : {&prefix, &expr, &suffix}) {
            if (size_t p = s->find(kQuotePlaceholder); p != std::string::npos) {
                s->replace(p, kQuotePlaceholder.size(), quoted);
                break;
            }
        }
    }
    return CompileExpression(prefix + expr, suffix);
}

bool TFormulaCompiler::CompileExpression(const std::string &text, const std::string &suffix)
{
    const Assignment a = FindAssignment(text, false);
    const std::string prefix = a.found() ? text.substr(0, a.pos + a.len) : std::string();
    const std::string expr = a.found() ? text.substr(a.pos + a.len) : text;

    // An expression with at most one operator needs no splitting.
    if (CountOperators(expr) <= 1) {
        steps_->push_back(prefix + expr + suffix);
        return true;
    }
    std::vector<std::string> tokens = Tokenise(expr);
    // Operands and operators alternate, so the count must be odd: "A+B*" gives A, +, B, * and
    // fails.
    if (tokens.size() % 2 == 0) return Fail("运算符不配匹!");

    // Replaces operand-operator-operand triples by temporaries, left to right, for the
    // operators accepted by `matches`, while more than three tokens remain.
    auto reduce = [&](auto matches) {
        // j visits only the odd (operator) positions. After a reduction j stays put, because the
        // new operand sits at j-1 and the next operator has moved to j. The pass stops when a
        // single triple remains.
        for (size_t j = 1; j + 1 < tokens.size() && tokens.size() > 3;) {
            if (!IsOperatorToken(tokens[j]) || !matches(tokens[j])) {
                j += 2;
                continue;
            }
            std::string temp = NewTemp(false);
            steps_->push_back(temp + ":=" + tokens[j - 1] + tokens[j] + tokens[j + 1]);
            tokens[j - 1] = std::move(temp);
            tokens.erase(tokens.begin() + long(j), tokens.begin() + long(j) + 2);
        }
    };
    // * and / share a pass, as do + and -, so each pair keeps left-to-right order: "A+B*C-D" gives
    // @1:=B*C, then @2:=A+@1, and leaves "@2-D".
    reduce([](const std::string &t) { return t == "*" || t == "/"; });
    reduce([](const std::string &t) { return t == "-" || t == "+"; });
    // "&" binds tighter than "|", as in every other language with both.
    for (const char *op : {"*", "/", "+", "-", "^", "<", "<=", ">=", ">", "=", "&", "|"})
        reduce([op](const std::string &t) { return t == op; });

    // The remaining triple, or fewer tokens, becomes the final step, with the statement's
    // assignment and suffix put back.
    std::string line = prefix;
    for (const auto &t : tokens) line += t;
    steps_->push_back(line + suffix);
    return true;
}

} // namespace vantrel::formula
