#include "db/JetComplex.h"

#include "db/JetText.h"
#include "db/JetTypes.h"

#include <algorithm>

namespace DatabaseAccess::jet {

namespace {

constexpr std::uint8_t codeOf(JetType type) { return typeInfo(type).column; }

// The kind a template's fields make, as Access lays them out: one field of a simple type is a
// multi-value field; a file's URL (memo), name and type (texts), data (OLE), time stamp (date)
// and flags (long) an attachment; a text (memo) and the time it was written (date) a version
// history. Extra fields do not change the kind.
ComplexKind kindOf(const std::vector<Column> &columns)
{
    int memo = 0, text = 0, ole = 0, date = 0, longs = 0;
    for (const Column &c : columns) {
        memo += c.type == codeOf(JetType::Memo);
        text += c.type == codeOf(JetType::Text);
        ole += c.type == codeOf(JetType::OleObject);
        date += c.type == codeOf(JetType::DateTime);
        longs += c.type == codeOf(JetType::Long);
    }
    if (columns.size() == 1)
        return ComplexKind::Values;
    if (columns.size() >= 6 && memo >= 1 && text >= 2 && ole >= 1 && date >= 1 && longs >= 1)
        return ComplexKind::Attachments;
    if (memo >= 1 && date >= 1)
        return ComplexKind::VersionHistory;
    return ComplexKind::Values;
}

bool sameName(const std::string &a, const std::string &b) { return compareText(a, b) == 0; }

} // namespace

ComplexField::ComplexField(std::unique_ptr<JetTable> flat, const std::vector<Column> &templateColumns,
                           const std::string &field)
    : flat_(std::move(flat)), kind_(kindOf(templateColumns))
{
    const auto &columns = flat_->columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column &c = columns[i];
        const bool value = std::any_of(templateColumns.begin(), templateColumns.end(),
                                       [&](const Column &t) { return sameName(t.name, c.name); });
        if (value) {
            values_.push_back(int(i));
            if (c.type == codeOf(JetType::OleObject) && fileData_ < 0)
                fileData_ = int(i);
            // The file's name is the text field so named, else the first text field.
            if (c.type == codeOf(JetType::Text) && (fileName_ < 0 || sameName(c.name, "FileName")))
                if (fileName_ < 0 || !sameName(columns[std::size_t(fileName_)].name, "FileName"))
                    fileName_ = int(i);
        } else if (c.type == codeOf(JetType::Long) && !c.autoIncrement() && foreignKey_ < 0) {
            // The other extra field is the flat row's own counter.
            foreignKey_ = int(i);
        }
    }
    if (foreignKey_ < 0 || values_.empty() || (kind_ == ComplexKind::Attachments && fileName_ < 0))
        flat_->file().damaged("the values of field \"" + field + "\" lie in a table of an unknown layout");
}

const std::vector<RowRef> &ComplexField::rowsOf(std::int64_t key) const
{
    if (!rowsByKey_) {
        std::unordered_map<std::int64_t, std::vector<RowRef>> rows;
        std::vector<FieldSpan> fields;
        flat_->forEachRow(
            [&](const RowRef &r) {
                flat_->crack(r, fields);
                const FieldSpan &f = fields[std::size_t(foreignKey_)];
                if (f.null)
                    return;
                if (f.length < 4)
                    flat_->file().damaged("a row of table \"" + flat_->name() + "\" is malformed");
                rows[std::int32_t(u32(flat_->rowData(r) + f.start))].push_back(r);
            },
            [] {});
        rowsByKey_ = std::move(rows);
    }
    static const std::vector<RowRef> none;
    const auto it = rowsByKey_->find(key);
    return it == rowsByKey_->end() ? none : it->second;
}

} // namespace DatabaseAccess::jet
