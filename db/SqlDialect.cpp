/*
 * Respells a statement by cutting it into tokens and writing them out again with SQLite's quoting.
 * tokenize() strips the quotes from names and texts, statementTokens() drops the blanks and the
 * semicolon at the end, and render() puts the quotes back in SQLite's form and refuses a second
 * statement. translate() is just that path; countStatement() and rowIdStatement() change the token
 * list in between, so they work on whole tokens and cannot mistake a word inside a text or a name
 * for a keyword.
 */
#include "db/SqlDialect.h"

#include "db/DatabaseAccess.h"

#include <cctype>
#include <strings.h>

namespace DatabaseAccess::sql {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 word is not cut inside a character. The casts
// matter: isalnum() is undefined for negative values.
bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads a quoted run starting at s[i] (the opening quote); a doubled closing quote stands for
// itself. Returns the content and moves i past the closing quote.
std::string quoted(std::string_view s, std::size_t &i, char close, const char *what)
{
    std::string out;
    // For [a]]b] the first ] is followed by another, so one is kept and both are passed; the last
    // one ends the run, giving a]b.
    for (++i; i < s.size(); ++i) {
        if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close) {
                out += close;
                ++i;
                continue;
            }
            ++i;
            return out;
        }
        out += s[i];
    }
    throw EDatabaseError(std::string("The statement has an unterminated ") + what + ".");
}

} // namespace

// Doubles each inner quote: a"b becomes "a""b".
std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string quoteText(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t begin = i;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            // A run of blanks shrinks to one space, line breaks included.
            tokens.push_back({TokenKind::Space, " "});
        } else if (c == '[') {
            tokens.push_back({TokenKind::Name, quoted(s, i, ']', "bracketed name")});
        } else if (c == '`') {
            tokens.push_back({TokenKind::Name, quoted(s, i, '`', "quoted name")});
        } else if (c == '\'' || c == '"') {
            tokens.push_back({TokenKind::Text, quoted(s, i, c, "text")});
        } else if (c == '?') {
            ++i;
            tokens.push_back({TokenKind::Parameter, "?"});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A sign belongs to the number only right after an e: 1e-5 is one token, 1-5 is three.
            // Looking at s[i - 1] is in range because the first character is a digit or a point,
            // which the earlier tests accept.
            while (i < s.size() && (isWordChar(s[i]) || s[i] == '.' ||
                                    ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
            tokens.push_back({TokenKind::Number, std::string(s.substr(begin, i - begin))});
        } else if (isWordChar(c)) {
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            tokens.push_back({TokenKind::Word, std::string(s.substr(begin, i - begin))});
        } else {
            ++i;
            tokens.push_back({TokenKind::Symbol, std::string(1, c)});
        }
    }
    return tokens;
}

namespace {

bool isWord(const Token &t, const char *word)
{
    return t.kind == TokenKind::Word && strcasecmp(t.text.c_str(), word) == 0;
}

// The tokens of one statement, without the optional ";" Jet accepts after it.
std::vector<Token> statementTokens(std::string_view jetSql)
{
    std::vector<Token> tokens = tokenize(jetSql);
    while (!tokens.empty() && tokens.back().kind == TokenKind::Space)
        tokens.pop_back();
    // Only one semicolon is taken off. Another one left in the list makes render() throw.
    if (!tokens.empty() && tokens.back().kind == TokenKind::Symbol && tokens.back().text == ";")
        tokens.pop_back();
    return tokens;
}

std::string render(const std::vector<Token> &tokens)
{
    std::string out;
    const Token *previous = nullptr;
    for (const Token &t : tokens) {
        switch (t.kind) {
        case TokenKind::Name: out += quoteIdentifier(t.text); break;
        case TokenKind::Text: out += quoteText(t.text); break;
        case TokenKind::Symbol:
            if (t.text == ";")
                throw EDatabaseError("Only one statement can be run at a time.");
            // "--" and "/*" mean nothing in Jet but start comments in SQLite: keep them apart.
            if (previous && previous->kind == TokenKind::Symbol &&
                ((t.text == "-" && previous->text == "-") || (t.text == "*" && previous->text == "/")))
                out += ' ';
            out += t.text;
            break;
        default: out += t.text; break;
        }
        // A blank counts as the previous token too, so operators already written apart get no
        // second space.
        previous = &t;
    }
    return out;
}

} // namespace

std::string translate(std::string_view jetSql)
{
    return render(statementTokens(jetSql));
}

std::string countStatement(std::string_view jetSql)
{
    std::vector<Token> tokens = statementTokens(jetSql);
    // The last ORDER BY outside parentheses, unless something that depends on the order
    // (a row limit) follows it.
    int depth = 0;
    // The size of the list means that nothing is cut. An ORDER outside parentheses moves the cut
    // to itself, a later LIMIT, OFFSET or TOP takes it back, and one inside a subquery is passed
    // over because depth is not 0 there. SELECT * FROM [T] ORDER BY [a] thus keeps only the part
    // before ORDER.
    std::size_t orderBy = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (t.kind == TokenKind::Symbol && t.text == "(")
            ++depth;
        else if (t.kind == TokenKind::Symbol && t.text == ")")
            --depth;
        else if (depth == 0 && isWord(t, "ORDER"))
            orderBy = i;
        else if (depth == 0 && (isWord(t, "LIMIT") || isWord(t, "OFFSET") || isWord(t, "TOP")))
            orderBy = tokens.size();
    }
    tokens.resize(orderBy);
    return "SELECT count(*) FROM (" + render(tokens) + ")";
}

std::string rowIdStatement(std::string_view jetSql)
{
    std::vector<Token> tokens = statementTokens(jetSql);
    std::vector<std::size_t> words; // the tokens that are not blanks
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind != TokenKind::Space)
            words.push_back(i);
    // Valid only for k below words.size(); the size test must stay first in the condition below.
    auto at = [&](std::size_t k) -> const Token & { return tokens[words[k]]; };
    if (words.size() < 4 || !isWord(at(0), "SELECT") || at(1).kind != TokenKind::Symbol || at(1).text != "*" ||
        !isWord(at(2), "FROM") || at(3).kind != TokenKind::Name)
        return {};
    // One table: nothing but a WHERE or an ORDER BY after it.
    if (words.size() > 4 && !isWord(at(4), "WHERE") && !isWord(at(4), "ORDER"))
        return {};
    // Only the star is replaced, so the parameters keep their number and order: SELECT * FROM [T]
    // WHERE [a] = ? gives SELECT rowid FROM "T" WHERE "a" = ?.
    tokens[words[1]] = Token {TokenKind::Word, "rowid"};
    return render(tokens);
}

} // namespace DatabaseAccess::sql
