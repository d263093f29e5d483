// A recursive-descent reader of Access SQL into the tree of AccessSqlAst.h.
//
// Operator precedence is VBA's, which Jet's expression service follows: ^, unary minus, * and /,
// \, Mod, + and -, &, then the comparisons (=, <>, <, >, <=, >=, Like, Between, In, Is), then
// Not, And, Or, Xor, Eqv, Imp.
#include "db/AccessSql.h"
#include "db/AccessSqlAst.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace DatabaseAccess::accesssql {

namespace {

// Deeper nesting than this is no query a person wrote; refusing it keeps the stack safe from a
// damaged file, both while reading and while translating (and freeing) the tree.
constexpr int kMaxDepth = 200;
// A chain such as a + b + c... is read in a loop but makes a tree as tall as it is long.
constexpr int kMaxHeight = 1000;

// Checks how tall a node with its arguments stands.
ExprPtr settled(ExprPtr e)
{
    // Call this once all arguments are in place, since it reads their heights and does not look
    // further down. A query held by the node is not counted; its nesting is limited by
    // Parser::Depth.
    int height = 0;
    for (const ExprPtr &a : e->args)
        height = std::max(height, a->height);
    e->height = height + 1;
    if (e->height > kMaxHeight)
        throw Unsupported("its SQL is nested too deeply");
    return e;
}

// Word and Name are kept apart so that quoting matters: Select is a keyword, [Select] is a name.
// Position at counts from zero, and the messages add one.
struct Token {
    enum Kind { End, Word, Name, Number, Text, Date, Symbol } kind = End;
    std::string text; // Name, Text, Date: the content without its quotes; Symbol: "<=" etc.
    std::size_t at = 0;
};

bool isWordChar(char c)
{
    // Bytes from 0x80 up count as letters, which keeps the UTF-8 sequences of accented letters
    // inside one word. The casts matter because isalnum must not be given a negative char.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Splits the whole text into tokens before any grammar is looked at. It holds only a view, so the
// text must outlive the lexer, but the tokens copy what they keep.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    std::vector<Token> run()
    {
        std::vector<Token> out;
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
                ++i_;
            if (i_ >= s_.size())
                break;
            // next() relies on i_ being in range and on a non-blank character; it either moves
            // past at least one character or throws, so this loop ends.
            out.push_back(next());
        }
        // The closing End token is what Parser::peek() and take() stop at, so the list is not
        // empty even for an empty text.
        out.push_back({Token::End, "", s_.size()});
        return out;
    }

private:
    [[noreturn]] void fail(const std::string &what) const { failAt(what, i_); }
    [[noreturn]] static void failAt(const std::string &what, std::size_t at)
    {
        throw Unsupported("its SQL cannot be read: " + what + " at character " + std::to_string(at + 1));
    }

    // A run up to `close`; a doubled closing character stands for itself.
    std::string quoted(char close, const char *what)
    {
        // Entered with i_ on the opening character. Its position is kept so that an unterminated
        // quote is reported where it began and not at the end of the text.
        const std::size_t start = i_;
        std::string out;
        for (++i_; i_ < s_.size(); ++i_) {
            if (s_[i_] == close) {
                // Looking one character ahead tells a doubled closer from the real end: 'it''s'
                // gives it's, and [a]]b] gives a]b.
                if (i_ + 1 < s_.size() && s_[i_ + 1] == close) {
                    out += close;
                    ++i_;
                    continue;
                }
                ++i_;
                return out;
            }
            out += s_[i_];
        }
        failAt(std::string("an unterminated ") + what, start);
    }

    Token next()
    {
        const std::size_t at = i_;
        const char c = s_[i_];
        if (c == '[')
            return {Token::Name, quoted(']', "bracketed name"), at};
        if (c == '`')
            return {Token::Name, quoted('`', "quoted name"), at};
        if (c == '"' || c == '\'')
            return {Token::Text, quoted(c, "text"), at};
        if (c == '#') {
            // A date has no doubled closer; it runs to the next # and its content is kept as
            // written, without a check that it is a date.
            const std::size_t end = s_.find('#', i_ + 1);
            if (end == std::string_view::npos)
                failAt("an unterminated date", at);
            Token t {Token::Date, std::string(s_.substr(i_ + 1, end - i_ - 1)), at};
            i_ = end + 1;
            return t;
        }
        // Digits are word characters too, so this test must come before the one for words. A dot
        // starts a number only if a digit follows, which leaves the dot of a.b to the symbols.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))))
            return number();
        if (isWordChar(c)) {
            while (i_ < s_.size() && isWordChar(s_[i_]))
                ++i_;
            // The $ stays in the token, so Left$ does not match the keyword LEFT and is not taken
            // for a join.
            if (i_ < s_.size() && s_[i_] == '$') // Left$, Mid$...: the text-only forms
                ++i_;
            return {Token::Word, std::string(s_.substr(at, i_ - at)), at};
        }
        // Two-character symbols are tried first; otherwise <= would come out as < and then =.
        for (const char *two : {"<=", ">=", "<>"})
            if (s_.substr(i_, 2) == two) {
                i_ += 2;
                return {Token::Symbol, two, at};
            }
        if (std::strchr("=<>+-*/\\^&(),.!;?", c)) {
            ++i_;
            return {Token::Symbol, std::string(1, c), at};
        }
        fail(std::string("the character '") + c + "'");
    }

    Token number()
    {
        const std::size_t at = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
            ++i_;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
                ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            // j looks ahead without moving i_, and the exponent is taken only if a digit follows.
            // In 1e+5 all of it is one number; in 1e the position stays on the e, which the check
            // below refuses.
            std::size_t j = i_ + 1;
            if (j < s_.size() && (s_[j] == '+' || s_[j] == '-'))
                ++j;
            if (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
                i_ = j;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
                    ++i_;
            }
        }
        // Without this, 12abc would split into the number 12 and the word abc.
        if (i_ < s_.size() && isWordChar(s_[i_]))
            fail("a malformed number");
        return {Token::Number, std::string(s_.substr(at, i_ - at)), at};
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Words that end an expression or a select item and so can never be an alias without AS.
bool isClauseWord(const Token &t)
{
    // This list stops "FROM a LEFT JOIN b" from reading LEFT as the alias of a. Only Word tokens
    // are compared, so [Order] remains usable as a name. A new clause keyword that can follow a
    // table name must be added here.
    static const char *const kWords[] = {"FROM",  "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INNER",
                                         "LEFT",  "RIGHT", "JOIN",  "ON",     "AS",    "INTO",  "IN",
                                         "WITH",  "AND",   "OR",    "NOT",    "SELECT", "PIVOT", "OUTER"};
    if (t.kind != Token::Word)
        return false;
    for (const char *w : kWords)
        if (strcasecmp(t.text.c_str(), w) == 0)
            return true;
    return false;
}

// Each reading method takes the tokens it recognises and leaves p_ on the first one it does not.
// There is no going back: choices are made by peeking at most two tokens ahead, and a mismatch
// after that throws. Methods from expression() to primary() each handle one precedence level and
// call the next tighter one for their operands.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::unique_ptr<Query> statement()
    {
        auto q = std::make_unique<Query>();
        if (word("PARAMETERS"))
            parameters(*q);
        if (word("TRANSFORM")) {
            // The rest of a crosstab is not read, so the Query comes back with no parts. Callers
            // must look at transform before they use them.
            q->transform = true;
            return q;
        }
        queryBody(*q);
        if (word("WITH")) { // WITH OWNERACCESS OPTION changes who may read, not what is read
            expectWord("OWNERACCESS");
            expectWord("OPTION");
        }
        // The semicolon is optional, but anything after it is refused, such as a second statement.
        symbol(";");
        if (peek().kind != Token::End)
            fail("the end of the statement");
        return q;
    }

private:
    // ---- tokens -----------------------------------------------------------------------------

    const Token &peek(std::size_t ahead = 0) const
    {
        // Looking past the end gives the End token, so peek(2) needs no check by its callers.
        const std::size_t k = std::min(p_ + ahead, t_.size() - 1);
        return t_[k];
    }
    // End is not passed, however often this is called. The reference stays valid after the move
    // because t_ does not change during parsing.
    const Token &take() { return t_[p_ < t_.size() - 1 ? p_++ : p_]; }

    bool isWord(const Token &t, const char *w) const
    {
        // Case is ignored, and only unquoted words match, so [From] cannot act as a keyword.
        return t.kind == Token::Word && strcasecmp(t.text.c_str(), w) == 0;
    }
    bool word(const char *w)
    {
        // Moves on only when the word matches. Where the result is dropped, as with ALL, ASC or
        // OUTER, the call simply passes over an optional word.
        if (!isWord(peek(), w))
            return false;
        ++p_;
        return true;
    }
    bool symbol(const char *s)
    {
        if (peek().kind != Token::Symbol || peek().text != s)
            return false;
        ++p_;
        return true;
    }
    void expectWord(const char *w)
    {
        if (!word(w))
            fail(w);
    }
    void expectSymbol(const char *s)
    {
        if (!symbol(s))
            fail(std::string("\"") + s + "\"");
    }
    [[noreturn]] void fail(const std::string &expected) const
    {
        // The token reported is the one not yet taken, so call this before moving past the token
        // that does not fit.
        const Token &t = peek();
        const std::string found = t.kind == Token::End ? "the end" : "\"" + t.text + "\"";
        throw Unsupported("its SQL cannot be read: " + expected + " expected, " + found + " found at character " +
                          std::to_string(t.at + 1));
    }

    // A name: a bracketed name or a word that is not a keyword of the clause.
    std::string name(const char *what)
    {
        const Token &t = peek();
        if (t.kind == Token::Name || (t.kind == Token::Word && !isClauseWord(t))) {
            ++p_;
            return t.text;
        }
        fail(what);
    }

    // Guards recursion for as long as it is in scope. One counter serves all kinds of nesting, so
    // brackets, subqueries, signs and joins add up. A pair of brackets costs two levels, one in
    // parenthesized() and one in expression(): in a WHERE, 99 pairs around a name reach 199 and
    // pass, while the 100th goes over 200.
    struct Depth {
        explicit Depth(Parser &p) : p_(p)
        {
            if (++p_.depth_ > kMaxDepth)
                throw Unsupported("its SQL is nested too deeply");
        }
        ~Depth() { --p_.depth_; }
        Parser &p_;
    };

    // ---- statements -------------------------------------------------------------------------

    void parameters(Query &q)
    {
        do {
            q.parameters.push_back(name("a parameter name"));
            // Its type: one or more words, e.g. "Text (255)", "DateTime", "IEEEDouble".
            while (peek().kind == Token::Word && !isWord(peek(), "SELECT"))
                ++p_;
            if (symbol("(")) {
                // symbol() in the condition also takes the closing bracket, so the loop ends just
                // behind it.
                while (peek().kind != Token::End && !symbol(")"))
                    ++p_;
            }
        } while (symbol(","));
        expectSymbol(";");
    }

    void queryBody(Query &q)
    {
        q.parts.push_back(selectOrParenthesized());
        while (word("UNION")) {
            // unionAll[i] belongs to the link between parts[i] and parts[i + 1], so it is one
            // shorter than parts.
            q.unionAll.push_back(word("ALL"));
            q.parts.push_back(selectOrParenthesized());
        }
        // An ORDER BY after the last part of a union orders the whole union.
        if (q.parts.size() > 1) {
            // select() has read the ORDER BY as part of the last SELECT, so it is moved up here.
            // With a single part it stays in that Select, and readers must look in both places.
            // The clear() leaves the moved-from list surely empty.
            q.orderBy = std::move(q.parts.back().orderBy);
            q.parts.back().orderBy.clear();
        }
    }

    Select selectOrParenthesized()
    {
        if (isWord(peek(), "TABLE")) { // "TABLE x" in a union: all of x
            ++p_;
            Select s;
            SelectItem all;
            all.star = true;
            s.items.push_back(std::move(all));
            s.from.push_back(namedSource());
            return s;
        }
        // Two tokens are checked so that only "(SELECT" is taken as a bracketed part. The brackets
        // hold one SELECT, not a union of their own.
        if (peek().kind == Token::Symbol && peek().text == "(" && isWord(peek(1), "SELECT")) {
            Depth d(*this);
            ++p_;
            Select s = select();
            expectSymbol(")");
            return s;
        }
        return select();
    }

    Select select()
    {
        // The clauses are read in their fixed order and each one after the select list is
        // optional; a clause out of order is left over and makes the caller's next expectation
        // fail.
        expectWord("SELECT");
        Select s;
        if (word("DISTINCT"))
            s.distinct = Select::Distinct;
        else if (word("DISTINCTROW"))
            s.distinct = Select::DistinctRow;
        else
            word("ALL");
        if (word("TOP")) {
            // TOP takes a literal number only. TOP 5 PERCENT sets topCount to 5 and topPercent to
            // true.
            if (peek().kind != Token::Number)
                fail("the number of rows after TOP");
            s.top = true;
            s.topCount = std::strtod(take().text.c_str(), nullptr);
            s.topPercent = word("PERCENT");
        }
        do
            s.items.push_back(selectItem());
        while (symbol(","));
        if (word("INTO"))
            s.intoTable = name("the name of the table made");
        if (word("FROM")) {
            do
                s.from.push_back(joined());
            while (symbol(","));
            if (word("IN")) { // the tables of another database
                if (peek().kind != Token::Text && peek().kind != Token::Name)
                    fail("the database after IN");
                const std::string db = take().text;
                // IN follows the whole FROM list, so the database goes to every table read so far.
                // An empty text is replaced by a phrase, so a marked table does not end up with an
                // empty database.
                for (auto &src : s.from)
                    markExternal(*src, db.empty() ? "another database" : db);
                // A bracketed name behind the database is passed over and nothing of it is kept.
                if (peek().kind == Token::Name)
                    ++p_;
            }
        }
        if (word("WHERE"))
            s.where = expression();
        if (word("GROUP")) {
            expectWord("BY");
            do
                s.groupBy.push_back(expression());
            while (symbol(","));
        }
        if (word("HAVING"))
            s.having = expression();
        if (word("ORDER")) {
            expectWord("BY");
            s.orderBy = orderList();
        }
        return s;
    }

    static void markExternal(Source &s, const std::string &db)
    {
        // Joins are walked down to their named tables, and a database already read from
        // [db].[table] is overwritten. The sources inside a subquery are not visited.
        if (s.kind == Source::Named)
            s.database = db;
        if (s.left)
            markExternal(*s.left, db);
        if (s.right)
            markExternal(*s.right, db);
    }

    std::vector<OrderItem> orderList()
    {
        std::vector<OrderItem> out;
        do {
            OrderItem o;
            o.expr = expression();
            if (word("DESC"))
                o.descending = true;
            else
                word("ASC");
            out.push_back(std::move(o));
        } while (symbol(","));
        return out;
    }

    SelectItem selectItem()
    {
        SelectItem item;
        if (symbol("*")) {
            item.star = true;
            return item;
        }
        // table.* : a name, a dot and a star.
        if ((peek().kind == Token::Name || peek().kind == Token::Word) && peek(1).kind == Token::Symbol &&
            peek(1).text == "." && peek(2).kind == Token::Symbol && peek(2).text == "*") {
            item.star = true;
            item.starOf = take().text;
            p_ += 2;
            return item;
        }
        item.expr = expression();
        // A column alias needs AS, unlike a table's alias, and may also be given as quoted text,
        // as in AS 'Total'.
        if (word("AS")) {
            if (peek().kind == Token::Text)
                item.alias = take().text;
            else
                item.alias = name("the alias after AS");
        }
        return item;
    }

    // ---- FROM -------------------------------------------------------------------------------

    SourcePtr joined()
    {
        // Builds joins leaning to the left: a JOIN b ON x JOIN c ON y becomes a join of (a, b)
        // with c. Other groupings come from brackets, which primarySource() reads by calling back
        // here.
        Depth d(*this);
        SourcePtr left = primarySource();
        int joins = 0;
        for (;;) {
            std::string type;
            if (word("INNER"))
                type = "INNER";
            else if (word("LEFT"))
                type = "LEFT";
            else if (word("RIGHT"))
                type = "RIGHT";
            else if (isWord(peek(), "JOIN"))
                type = "INNER";
            else
                break;
            word("OUTER");
            expectWord("JOIN");
            auto j = std::make_unique<Source>(Source::Join);
            j->joinType = type;
            j->left = std::move(left);
            j->right = primarySource();
            expectWord("ON");
            j->on = expression();
            left = std::move(j);
            // The loop deepens the tree without recursion, so Depth does not see it and joins are
            // counted separately: 1000 in one chain pass, the next is refused.
            if (++joins > kMaxHeight)
                throw Unsupported("its SQL is nested too deeply");
        }
        return left;
    }

    SourcePtr primarySource()
    {
        if (symbol("(")) {
            Depth d(*this);
            // The word after the bracket decides between a subquery and a bracketed join. A
            // subquery must have an alias, with or without AS; a bracketed join takes none and
            // returns the inner source itself.
            if (isWord(peek(), "SELECT")) {
                auto s = std::make_unique<Source>(Source::Subquery);
                s->query = std::make_unique<Query>();
                queryBody(*s->query);
                expectSymbol(")");
                word("AS");
                s->alias = name("the alias of the subquery");
                return s;
            }
            SourcePtr inner = joined();
            expectSymbol(")");
            return inner;
        }
        return namedSource();
    }

    SourcePtr namedSource()
    {
        auto s = std::make_unique<Source>(Source::Named);
        s->name = name("a table name");
        // [other database].[table], as some files keep a linked source.
        if (peek().kind == Token::Symbol && peek().text == ".") {
            ++p_;
            // What was read first turns out to be the database once a dot follows, so it is moved
            // over and the table's name is read in its place.
            s->database = s->name;
            s->name = name("a table name");
        }
        if (word("AS"))
            s->alias = name("the alias after AS");
        else if (peek().kind == Token::Name || (peek().kind == Token::Word && !isClauseWord(peek())))
            s->alias = take().text;
        return s;
    }

    // ---- expressions ------------------------------------------------------------------------

    ExprPtr binary(const std::string &op, ExprPtr a, ExprPtr b)
    {
        // Takes ownership of both operands; args[0] is the left one. Word operators arrive in
        // capitals from the callers' own lists, so a translator can compare text without regard to
        // how the query spelled them.
        auto e = std::make_unique<Expr>(Expr::Binary);
        e->text = op;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return settled(std::move(e));
    }

    ExprPtr expression()
    {
        // One level is counted per whole expression, not per precedence step, since the chain of
        // steps down to primary() has a fixed length.
        Depth d(*this);
        return logical(0);
    }

    // Imp, Eqv, Xor, Or, And: lowest first.
    ExprPtr logical(int level)
    {
        static const char *const kOps[] = {"IMP", "EQV", "XOR", "OR", "AND"};
        // Levels 0 to 4 index kOps and 5 leaves the table. In a OR b AND c, level 3 reads a, takes
        // OR and asks level 4 for the right side, which returns b AND c as one node; equal
        // operators group to the left.
        if (level == 5)
            return negation();
        ExprPtr left = logical(level + 1);
        while (word(kOps[level]))
            left = binary(kOps[level], std::move(left), logical(level + 1));
        return left;
    }

    ExprPtr negation()
    {
        // NOT binds looser than a comparison, so NOT a = b is NOT (a = b). The recursion allows
        // NOT NOT a, hence the Depth.
        if (word("NOT")) {
            Depth d(*this);
            auto e = std::make_unique<Expr>(Expr::Unary);
            e->text = "NOT";
            e->args.push_back(negation());
            return settled(std::move(e));
        }
        return comparison();
    }

    ExprPtr comparison()
    {
        // The loop lets comparisons follow one another: a = b = c is read as (a = b) = c.
        ExprPtr left = concatenation();
        for (;;) {
            const Token &t = peek();
            if (t.kind == Token::Symbol && (t.text == "=" || t.text == "<>" || t.text == "<" || t.text == ">" ||
                                            t.text == "<=" || t.text == ">=")) {
                const std::string op = take().text;
                left = binary(op, std::move(left), concatenation());
                continue;
            }
            // A NOT behind an operand is taken only if one of these operators follows; it is then
            // remembered in the node instead of making a Unary one.
            const bool negated = isWord(t, "NOT") && (isWord(peek(1), "LIKE") || isWord(peek(1), "BETWEEN") ||
                                                      isWord(peek(1), "IN"));
            if (negated)
                ++p_;
            if (word("LIKE") || word("ALIKE")) {
                auto e = std::make_unique<Expr>(Expr::Like);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->args.push_back(concatenation());
                left = settled(std::move(e));
            } else if (word("BETWEEN")) {
                auto e = std::make_unique<Expr>(Expr::Between);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->args.push_back(concatenation());
                // The bounds are read by concatenation(), which stops at AND. In x BETWEEN 1 AND 5
                // AND y the first AND is therefore taken here and the second is left to logical().
                // The arguments are value, lower bound, upper bound.
                expectWord("AND");
                e->args.push_back(concatenation());
                left = settled(std::move(e));
            } else if (word("IN")) {
                left = inList(std::move(left), negated);
            } else if (word("IS")) {
                auto e = std::make_unique<Expr>(Expr::IsNull);
                // Here NOT comes after the operator, so it is read separately from negated above.
                e->negated = word("NOT");
                expectWord("NULL");
                e->args.push_back(std::move(left));
                left = settled(std::move(e));
            } else {
                return left;
            }
        }
    }

    ExprPtr inList(ExprPtr left, bool negated)
    {
        auto e = std::make_unique<Expr>(Expr::In);
        e->negated = negated;
        // args[0] is the value tested. The list follows from args[1] on, or else query is set and
        // args holds nothing more. An empty list is refused, because expression() fails on the
        // closing bracket.
        e->args.push_back(std::move(left));
        expectSymbol("(");
        Depth d(*this);
        if (isWord(peek(), "SELECT")) {
            e->query = std::make_unique<Query>();
            queryBody(*e->query);
        } else {
            do
                e->args.push_back(expression());
            while (symbol(","));
        }
        expectSymbol(")");
        return settled(std::move(e));
    }

    ExprPtr concatenation()
    {
        // The operands are whole sums, so a & b + c is a & (b + c).
        ExprPtr left = additive();
        while (symbol("&"))
            left = binary("&", std::move(left), additive());
        return left;
    }

    ExprPtr additive()
    {
        // Looping instead of recursing on the right groups to the left: 10 - 3 - 2 is (10 - 3) - 2
        // = 5.
        ExprPtr left = modulo();
        for (;;) {
            if (symbol("+"))
                left = binary("+", std::move(left), modulo());
            else if (symbol("-"))
                left = binary("-", std::move(left), modulo());
            else
                return left;
        }
    }

    ExprPtr modulo()
    {
        ExprPtr left = integerDivision();
        while (word("MOD"))
            left = binary("MOD", std::move(left), integerDivision());
        return left;
    }

    ExprPtr integerDivision()
    {
        ExprPtr left = multiplicative();
        while (symbol("\\"))
            left = binary("\\", std::move(left), multiplicative());
        return left;
    }

    ExprPtr multiplicative()
    {
        ExprPtr left = unary();
        for (;;) {
            if (symbol("*"))
                left = binary("*", std::move(left), unary());
            else if (symbol("/"))
                left = binary("/", std::move(left), unary());
            else
                return left;
        }
    }

    ExprPtr unary()
    {
        // The sign is applied to what unary() returns, which includes any power, so -2 ^ 2 is -(2
        // ^ 2) = -4. Signs may be repeated, and each costs a level of depth.
        if (peek().kind == Token::Symbol && (peek().text == "-" || peek().text == "+")) {
            Depth d(*this);
            auto e = std::make_unique<Expr>(Expr::Unary);
            e->text = take().text;
            e->args.push_back(unary());
            return settled(std::move(e));
        }
        return power();
    }

    ExprPtr power()
    {
        // Powers group to the left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64.
        ExprPtr left = primary();
        while (symbol("^")) {
            // The exponent may carry its own sign: 2 ^ -1.
            Depth d(*this);
            ExprPtr right;
            if (peek().kind == Token::Symbol && (peek().text == "-" || peek().text == "+")) {
                right = std::make_unique<Expr>(Expr::Unary);
                right->text = take().text;
                // Only a primary goes under the sign, so 2 ^ -1 ^ 2 is (2 ^ -1) ^ 2.
                right->args.push_back(primary());
            } else {
                right = primary();
            }
            left = binary("^", std::move(left), std::move(right));
        }
        return left;
    }

    ExprPtr primary()
    {
        // The reference stays good while p_ moves. Every kind but Word returns or throws inside
        // the switch, so what follows it deals with unquoted words only.
        const Token &t = peek();
        switch (t.kind) {
        case Token::Number: {
            auto e = std::make_unique<Expr>(Expr::Number);
            e->text = take().text;
            return e;
        }
        case Token::Text: {
            auto e = std::make_unique<Expr>(Expr::Text);
            e->text = take().text;
            return e;
        }
        case Token::Date: {
            auto e = std::make_unique<Expr>(Expr::Date);
            e->text = take().text;
            return e;
        }
        case Token::Symbol:
            if (t.text == "(")
                return parenthesized();
            if (t.text == "?")
                throw Unsupported("it asks for a parameter (?)");
            fail("an expression");
        case Token::Name: return nameOrCall();
        case Token::Word: break;
        case Token::End: fail("an expression");
        }
        // These constants are tested before names, so a column called Yes or Null can be reached
        // only in brackets; [Yes] has already gone to nameOrCall().
        if (word("NULL"))
            return std::make_unique<Expr>(Expr::Null);
        for (const char *w : {"TRUE", "YES", "FALSE", "NO"})
            if (word(w)) {
                auto e = std::make_unique<Expr>(Expr::Boolean);
                // w comes from the list above, not from the query, so its first letter is a
                // capital however the query spells it.
                e->truth = w[0] == 'T' || w[0] == 'Y';
                return e;
            }
        if (word("EXISTS")) {
            auto e = std::make_unique<Expr>(Expr::Exists);
            expectSymbol("(");
            Depth d(*this);
            e->query = std::make_unique<Query>();
            queryBody(*e->query);
            expectSymbol(")");
            return e;
        }
        // Left( and Right( are the functions, not the joins.
        const bool call = peek(1).kind == Token::Symbol && peek(1).text == "(";
        // t is still the current token, since the tests above did not match. Refusing clause words
        // here makes "SELECT FROM t" an error instead of a column named FROM.
        if (isClauseWord(t) && !(call && (isWord(t, "LEFT") || isWord(t, "RIGHT"))))
            fail("an expression");
        return nameOrCall();
    }

    ExprPtr parenthesized()
    {
        Depth d(*this);
        expectSymbol("(");
        if (isWord(peek(), "SELECT")) {
            auto e = std::make_unique<Expr>(Expr::Subquery);
            e->query = std::make_unique<Query>();
            queryBody(*e->query);
            expectSymbol(")");
            return e;
        }
        ExprPtr inner = expression();
        expectSymbol(")");
        // No node is made for the brackets; the shape of the tree already holds the grouping, and
        // whoever writes it out again must add brackets where needed.
        return inner;
    }

    ExprPtr nameOrCall()
    {
        const Token first = take();
        // Only an unquoted word can be a function, so a bracketed name before "(" is not read as a
        // call.
        if (first.kind == Token::Word && peek().kind == Token::Symbol && peek().text == "(") {
            ++p_;
            Depth d(*this);
            auto call = std::make_unique<Expr>(Expr::Call);
            call->text = first.text;
            // f() gives a call without arguments, while Count(*) gives one Star argument and
            // allows nothing more before the closing bracket.
            if (!symbol(")")) {
                if (symbol("*")) {
                    call->args.push_back(std::make_unique<Expr>(Expr::Star));
                } else {
                    if (word("DISTINCT"))
                        throw Unsupported("an aggregate over DISTINCT values is not supported");
                    do
                        call->args.push_back(expression());
                    while (symbol(","));
                }
                expectSymbol(")");
            }
            return settled(std::move(call));
        }
        auto e = std::make_unique<Expr>(Expr::Name);
        e->parts.push_back(first.text);
        // The dot is taken only when a name follows, otherwise it is left for the caller. After it
        // any word will do, keywords included, so t.Order needs no brackets.
        while (peek().kind == Token::Symbol && (peek().text == "." || peek().text == "!") &&
               (peek(1).kind == Token::Name || peek(1).kind == Token::Word)) {
            // One flag covers the whole name: a.b!c has the parts a, b, c and bang set, without
            // saying which separator was the exclamation mark.
            if (take().text == "!")
                e->bang = true;
            e->parts.push_back(take().text);
        }
        return e;
    }

    // Not changed after construction, as the references handed out by peek() and take() point into
    // it.
    std::vector<Token> t_;
    // The index of the next token to read. It grows but does not pass the End token.
    std::size_t p_ = 0;
    int depth_ = 0;
};

} // namespace

std::unique_ptr<Query> parse(std::string_view sql)
{
    // All tokens are made before the parser starts, so an unreadable character anywhere is
    // reported ahead of any grammar error, even in a crosstab whose body is not parsed.
    return Parser(Lexer(sql).run()).statement();
}

std::string describe(const Expr &e)
{
    if (e.kind != Expr::Name)
        return "an expression";
    std::string out;
    // With bang set every separator is written as an exclamation mark: a.b!c comes out as
    // [a]![b]![c], and t.x as [t].[x]. A ] inside a name is not doubled again.
    for (std::size_t i = 0; i < e.parts.size(); ++i)
        out += (i ? (e.bang ? "!" : ".") : "") + ("[" + e.parts[i] + "]");
    return out;
}

} // namespace DatabaseAccess::accesssql
