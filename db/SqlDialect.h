// SqlDialect: statements in the Jet dialect the program writes, turned into SQLite's.
//
// Only the lexical differences are handled here, by a tokenizer: [bracketed] names become
// "double-quoted" identifiers, "double-quoted" texts become 'single-quoted' ones, and a final
// ";" is dropped. Parameters stay "?" and are bound, never spliced into the text. The SQL of
// saved queries is read by a lexer and parser of its own (AccessSqlParser): it has # dates, "!"
// names, Access's operators and functions, and must be translated rather than respelled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::sql {

enum class TokenKind { Space, Word, Number, Name, Text, Parameter, Symbol };

struct Token {
    TokenKind kind;
    std::string text; // Name and Text: the value without quotes; otherwise as written
};

// Splits Jet SQL into tokens; throws EDatabaseError on an unterminated name or text.
std::vector<Token> tokenize(std::string_view jetSql);

// SQLite SQL for the same statement; throws EDatabaseError when it holds more than one.
std::string translate(std::string_view jetSql);

// SQLite SQL that counts the rows of the statement; an ORDER BY at its end is left out, since
// it cannot change the count and would make SQLite compute every row to sort them.
std::string countStatement(std::string_view jetSql);

// SQLite SQL that reads the rowid of each row of a statement that reads whole rows of one table
// ("SELECT * FROM [T]", with its WHERE and ORDER BY), in the same order; "" for any other
// statement.
std::string rowIdStatement(std::string_view jetSql);

// "name" quoted for SQLite.
std::string quoteIdentifier(std::string_view name);
// 'text' quoted for SQLite.
std::string quoteText(std::string_view text);

} // namespace DatabaseAccess::sql
