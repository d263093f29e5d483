// JetSchema: how a database is built - each table's fields with their Access types and the
// properties the file stores for them, its primary key and indexes, the relationships between
// tables, and each view's SQL - as the structure window, --schema and the SQLite copy show it.
//
// The engine reads it all itself, every length checked against its chain of pages: the indexes
// from the table definition (after the column names: one block per physical index with its
// columns and flags, then one entry per logical index with its kind and the physical index it
// uses, then their names), the fields' properties from the catalog's property blocks
// (JetProperties), the relationships from the system table MSysRelationships, and the views from
// the connection's registered views. A part that cannot be read is an EDatabaseError naming the
// file; a table whose definition is damaged is still listed, with the reason.
#pragma once

#include "db/DatabaseAccess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DatabaseAccess::schema {

struct FieldInfo {
    std::string name;
    std::string type;              // as Access names it: "Text", "Long Integer", "AutoNumber"...
    TFieldType fieldType = ftUnknown;
    int size = 0;                  // Text: its characters; Binary: its bytes; 0 where none applies
    int precision = 0, scale = 0;  // Decimal
    bool required = false;
    bool allowZeroLength = false;
    bool autoIncrement = false;
    std::optional<std::string> defaultValue, description, format, expression;
};

struct IndexColumn {
    std::string name;
    bool descending = false;
};

struct IndexInfo {
    std::string name;
    std::vector<IndexColumn> columns; // in key order
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
};

// A relationship between two tables, as Access's Relationships window draws it: the fields of
// table refer to those of referencedTable (the "one" side).
struct RelationshipInfo {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    std::string referencedTable;
    std::vector<std::string> referencedColumns;
    bool enforced = false;       // referential integrity
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    bool cascadeNull = false;    // deleting the referenced row sets the fields to null
};

struct TableInfo {
    std::string name;
    std::optional<std::string> description;
    std::vector<FieldInfo> fields;
    std::vector<std::string> primaryKey; // its fields in key order; empty: none
    std::string primaryKeyName;
    std::vector<IndexInfo> indexes;      // the primary key's among them, in the file's order
    std::vector<RelationshipInfo> relationships; // those it takes part in, either side
    std::string error;                   // why its definition could not be read; empty if it could
};

struct ViewInfo {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields; // name, Access type
    std::string accessSql; // rebuilt from the query catalog
    std::string engineSql; // what the engine runs (SQLite SQL over its tables)
};

struct SchemaInfo {
    std::vector<TableInfo> tables;  // in ListTables' order
    std::vector<ViewInfo> views;    // in ListTables' order
    std::vector<RelationshipInfo> relationships; // all of them, in the file's order
    std::vector<TLeftOutQuery> leftOut;
};

// The structure of the open database (opened first when closed). Throws EDatabaseError when the
// file's catalog of relationships is damaged.
SchemaInfo ReadSchema(TADOConnection &connection);

// The schema as JSON, one shape with keys always in the same order (see the man page): UTF-8,
// ending in a line break.
std::string SchemaJson(const SchemaInfo &schema);

} // namespace DatabaseAccess::schema
