#include "db/JetComplex.h"

#include "db/JetText.h"
#include "db/JetTypes.h"

#include <algorithm>
#include <zlib.h>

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

// FileData: a flag (1: what follows is deflated, in zlib's format; 0: it is stored as it is) and
// the length of what follows once inflated (4 bytes each); that is a header (its own length, 4,
// then a 1, the type's length and the type, which FileType holds too) and the file's bytes.
std::string attachedFile(const JetFile &file, const std::string &stored, const std::string &fileName)
{
    auto bad = [&](const char *what) { file.damaged("the attachment \"" + fileName + "\" " + what); };
    // Access keeps at most 256 MB in an attachment; a length past a long value's is damage.
    constexpr std::uint32_t kMaxLength = 0x3fffffff;
    const auto *p = reinterpret_cast<const std::uint8_t *>(stored.data());
    if (stored.size() < 8)
        bad("is cut short");
    const std::uint32_t flag = u32(p), length = u32(p + 4);
    if (flag > 1 || length > kMaxLength)
        bad("is of an unknown kind");
    std::string content;
    if (flag == 0) {
        content.assign(stored, 8, std::string::npos);
    } else {
        // Inflated no further than the stated length: a stream that would give more is damage.
        z_stream z {};
        if (inflateInit(&z) != Z_OK)
            throw std::bad_alloc();
        z.next_in = const_cast<Bytef *>(p + 8);
        z.avail_in = uInt(stored.size() - 8);
        content.resize(std::min<std::size_t>(length, std::size_t(1) << 20));
        int rc = Z_OK;
        for (std::size_t done = 0;;) {
            if (done == content.size()) {
                if (content.size() >= length)
                    break;
                content.resize(std::min<std::size_t>(length, content.size() * 2));
            }
            z.next_out = reinterpret_cast<Bytef *>(content.data() + done);
            z.avail_out = uInt(content.size() - done);
            rc = inflate(&z, Z_NO_FLUSH);
            done = content.size() - z.avail_out;
            if (rc != Z_OK) {
                content.resize(done);
                break;
            }
        }
        const bool trailing = rc == Z_OK && inflate(&z, Z_FINISH) != Z_STREAM_END;
        inflateEnd(&z);
        if ((rc != Z_OK && rc != Z_STREAM_END) || trailing)
            bad("cannot be inflated");
    }
    if (content.size() < length || length < 4)
        bad("is cut short");
    const std::uint32_t header = u32(reinterpret_cast<const std::uint8_t *>(content.data()));
    if (header < 4 || header > length)
        bad("is malformed");
    return content.substr(header, length - header);
}

} // namespace DatabaseAccess::jet
