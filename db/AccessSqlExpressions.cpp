// Expressions: names, literals, operators and subqueries, and the types of their results by
// VBA's rules.
#include "db/AccessSqlTranslator.h"

#include "db/JetValue.h"
#include "db/SqlDialect.h"

#include <cstdio>

namespace DatabaseAccess::accesssql {

// ---- types of operator results ----------------------------------------------------------------

namespace {

// VBA's order of numeric types for + and -, and for * (where currency ranks below double).
int additiveRank(JetType t)
{
    // Text ranks with Double because arithmetic reads it as a number. Rank 0 marks types without a
    // place in the order, dates among them; numericResult answers Variant for those and unify does
    // not combine them as numbers.
    switch (t) {
    case JetType::Boolean:
    case JetType::Byte: return 1;
    case JetType::Integer: return 2;
    case JetType::Long:
    case JetType::AutoLong: return 3;
    case JetType::Single: return 4;
    case JetType::Double:
    case JetType::Text:
    case JetType::Memo: return 5;
    case JetType::Currency: return 6;
    case JetType::Decimal: return 7;
    default: return 0;
    }
}

int multiplicativeRank(JetType t)
{
    // Swaps Currency and Double only, and leaves the other types to additiveRank. That is why
    // Currency + Double is Currency but Currency * Double is Double.
    switch (t) {
    case JetType::Currency: return 5;
    case JetType::Double:
    case JetType::Text:
    case JetType::Memo: return 6;
    default: return additiveRank(t);
    }
}

JetType ofRank(int rank, bool multiplicative)
{
    // Both tables are indexed by rank, so their order must follow the two rank functions. Rank 7,
    // Decimal, comes back as Double in either table.
    static const JetType kAdd[] = {JetType::Variant, JetType::Byte,   JetType::Integer,  JetType::Long,
                                   JetType::Single,  JetType::Double, JetType::Currency, JetType::Double};
    static const JetType kMul[] = {JetType::Variant, JetType::Byte,     JetType::Integer, JetType::Long,
                                   JetType::Single,  JetType::Currency, JetType::Double,  JetType::Double};
    return (multiplicative ? kMul : kAdd)[rank];
}

} // namespace

// The result type of a numeric operator; Boolean counts as Integer, a Byte with a Boolean too.
JetType numericResult(JetType a, JetType b, bool multiplicative)
{
    // A Null operand takes the type the other one would give with itself, which still applies the
    // Boolean rule below: Null + Boolean is Integer, not Boolean.
    if (a == JetType::Null)
        return b == JetType::Null ? JetType::Null : numericResult(b, b, multiplicative);
    if (b == JetType::Null)
        return numericResult(a, a, multiplicative);
    auto rank = multiplicative ? multiplicativeRank : additiveRank;
    const int ra = rank(a), rb = rank(b);
    if (ra == 0 || rb == 0)
        return JetType::Variant;
    // A Single with a Long needs a Double to hold both.
    const bool singleWithLong = (a == JetType::Single && (b == JetType::Long || b == JetType::AutoLong)) ||
                                (b == JetType::Single && (a == JetType::Long || a == JetType::AutoLong));
    if (singleWithLong)
        return JetType::Double;
    // The higher rank wins: Integer (2) + Currency (6) is Currency. Two Booleans, or a Boolean and
    // a Byte, both come out as rank 1, Byte, which has no room for -1, so they are widened to
    // Integer.
    JetType r = ofRank(std::max(ra, rb), multiplicative);
    if (r == JetType::Byte && (a == JetType::Boolean || b == JetType::Boolean))
        r = JetType::Integer;
    return r;
}

// The type of a value that may come from either of two expressions (IIf, Nz, a union's column).
JetType unify(JetType a, JetType b)
{
    // A counter is only a Long once it leaves its table. Because this comes before the equality
    // test, unify(t, t) turns AutoLong into Long and leaves other types alone; subquery relies on
    // that.
    if (a == JetType::AutoLong)
        a = JetType::Long;
    if (b == JetType::AutoLong)
        b = JetType::Long;
    if (a == b)
        return a;
    if (a == JetType::Null)
        return b;
    if (b == JetType::Null)
        return a;
    if (isText(a) && isText(b))
        return a == JetType::Memo || b == JetType::Memo ? JetType::Memo : JetType::Text;
    if (jet::typeInfo(a).stored == jet::Value::Blob && jet::typeInfo(b).stored == jet::Value::Blob)
        return JetType::Binary; // an OLE object and binary data
    // additiveRank gives text a rank too, so the isText tests are needed to keep a Text and a Long
    // from becoming Double; such a pair is Variant, as is a date with a number.
    if (additiveRank(a) && additiveRank(b) && !isText(a) && !isText(b))
        return numericResult(a, b, false);
    return JetType::Variant;
}

// ---- expressions -----------------------------------------------------------------------------------

Emitted Translator::toValue(Emitted e) const
{
    // A predicate is SQL that yields SQLite's 1 or 0; anything else is a value already. The
    // engine's yes is -1, hence the minus sign, which leaves 0 and null as they are.
    if (!e.predicate)
        return e;
    // The copy keeps yes as 1, which is what SQLite's comparisons give.
    if (plain_)
        return {"(" + e.sql + ")", JetType::Boolean, false};
    return {"(-(" + e.sql + "))", JetType::Boolean, false};
}

std::string Translator::toCondition(const Emitted &e)
{
    // The reverse of toValue: any number but 0 counts as true, so 5 becomes ((5) <> 0). A null
    // stays null rather than turning false.
    return e.predicate ? e.sql : "((" + e.sql + ") <> 0)";
}

// A value in the text form FieldText would give it: how & joins values and Left() reads them.
std::string Translator::textOf(const Emitted &e) const
{
    // Texts need no conversion, and a bare NULL has to stay null so that & can tell it from an
    // empty text.
    if (isText(e.type) || e.type == JetType::Null)
        return e.sql;
    if (plain_) {
        const std::string x = "(" + e.sql + ")";
        switch (e.type) {
        case JetType::Boolean:
            return "(CASE WHEN " + x + " IS NULL THEN NULL WHEN " + x + " <> 0 THEN 'True' ELSE 'False' END)";
        case JetType::Byte:
        case JetType::Integer:
        case JetType::Long:
        case JetType::AutoLong:
        case JetType::LargeNumber: return "CAST(" + x + " AS TEXT)";
        case JetType::Single:
        case JetType::Double:
        case JetType::Currency:
        case JetType::Decimal:
            // A whole real reads as the engine writes it, without ".0".
            return "(CASE WHEN " + x + " = CAST(" + x + " AS INTEGER) THEN CAST(CAST(" + x +
                   " AS INTEGER) AS TEXT) ELSE CAST(" + x + " AS TEXT) END)";
        case JetType::DateTime:
        case JetType::DateTimeExtended:
            // The copy's full text, shortened as the engine shortens a midnight or a day 0.
            return "(CASE WHEN substr(" + x + ", 12) = '00:00:00' THEN substr(" + x + ", 1, 10) WHEN substr(" + x +
                   ", 1, 10) = '1899-12-30' THEN substr(" + x + ", 12) ELSE " + x + " END)";
        default: throw Unsupported("plain SQLite has no text form of its values of this type");
        }
    }
    // The type's code goes along because the stored value alone does not tell a date or a Boolean
    // from a plain number.
    return "jet_text(" + e.sql + ", '" + jet::typeInfo(e.type).code + "')";
}

Emitted Translator::literal(const Expr &e)
{
    switch (e.kind) {
    case Expr::Null: return {"NULL", JetType::Null};
    case Expr::Boolean: return {e.truth ? (plain_ ? "1" : "-1") : "0", JetType::Boolean};
    case Expr::Text: return {sql::quoteText(e.text), JetType::Text};
    case Expr::Date: {
        double chrono;
        if (!jet::parseDateText(e.text, chrono))
            throw Unsupported("#" + e.text + "# is no date it can read");
        return {dateValue(chrono), JetType::DateTime};
    }
    default: break;
    }
    // A number: whole ones are Integer or Long as in VBA, the rest Double.
    const std::string &t = e.text;
    // At most ten digits, so stoll cannot overflow. 32767 is Integer and 40000 is Long; 3000000000
    // has ten digits but exceeds a Long, so it falls through to Double.
    if (t.find_first_of(".eE") == std::string::npos && t.size() <= 10) {
        const long long n = std::stoll(t);
        if (n <= 32767)
            return {t, JetType::Integer};
        if (n <= 2147483647LL)
            return {t, JetType::Long};
    }
    const bool real = t.find_first_of(".eE") != std::string::npos;
    // A leading point gets its zero (.5 becomes 0.5), and a whole number too large for Long gets
    // ".0" so that SQLite reads it as a real, in keeping with the type Double.
    return {real ? (t.front() == '.' ? "0" + t : t) : t + ".0", JetType::Double};
}

Emitted Translator::expr(const Expr &e, Scope &scope)
{
    switch (e.kind) {
    case Expr::Null:
    case Expr::Number:
    case Expr::Text:
    case Expr::Date:
    case Expr::Boolean: return literal(e);
    case Expr::Name: return name(e, scope);
    case Expr::Star: throw Unsupported("* stands where a value is needed");
    case Expr::Call: return call(e, scope);
    case Expr::Unary: return unary(e, scope);
    case Expr::Binary: return binary(e, scope);
    case Expr::Like: {
        const Emitted a = value(*e.args[0], scope), p = value(*e.args[1], scope);
        // The plain form needs the pattern's tree, not its SQL, because plainLike rewrites the
        // characters of the literal.
        const std::string like = plain_ ? plainLike(textOf(a), *e.args[1]) : "jet_like(" + textOf(a) + ", " + textOf(p) + ")";
        return {e.negated ? "(NOT " + like + ")" : like, JetType::Boolean, true};
    }
    case Expr::Between: {
        const Emitted a = value(*e.args[0], scope), lo = value(*e.args[1], scope), hi = value(*e.args[2], scope);
        // The text collation is used only when all three operands are text. It is attached to the
        // left operand, which decides the collation of both comparisons that BETWEEN stands for.
        const bool text = isText(a.type) && isText(lo.type) && isText(hi.type);
        return {"((" + a.sql + ")" + (text ? textCollation() : "") + (e.negated ? " NOT" : "") + " BETWEEN (" + lo.sql +
                    ") AND (" + hi.sql + "))",
                JetType::Boolean, true};
    }
    case Expr::In: {
        const Emitted a = value(*e.args[0], scope);
        std::string list;
        bool text = isText(a.type);
        if (e.query) {
            const Emitted sub = subquery(*e.query, scope);
            // Removes the parentheses that subquery put around its SELECT, since IN adds its own.
            // With both pairs SQLite would read a list holding one scalar subquery and compare
            // with its first row only.
            list = sub.sql.substr(1, sub.sql.size() - 2);
            text = text && isText(sub.type);
        } else {
            for (std::size_t i = 1; i < e.args.size(); ++i) {
                const Emitted v = value(*e.args[i], scope);
                // A Null in the list does not stop the text comparison: "a" In ("A", Null) still
                // gets the collation, while one number in the list drops it.
                text = text && (isText(v.type) || v.type == JetType::Null);
                list += (i > 1 ? ", " : "") + v.sql;
            }
        }
        return {"((" + a.sql + ")" + (text ? textCollation() : "") + (e.negated ? " NOT IN (" : " IN (") + list + "))",
                JetType::Boolean, true};
    }
    case Expr::IsNull: {
        const Emitted a = value(*e.args[0], scope);
        return {"((" + a.sql + (e.negated ? ") IS NOT NULL)" : ") IS NULL)"), JetType::Boolean, true};
    }
    case Expr::Subquery: return subquery(*e.query, scope);
    case Expr::Exists: {
        const Part p = query(*e.query, &scope);
        return {"(EXISTS (" + p.sql + "))", JetType::Boolean, true};
    }
    }
    return {};
}

Emitted Translator::subquery(const Query &q, Scope &scope)
{
    // A subquery has aggregates of its own; they do not make the outer select a grouping one.
    const bool outerAggregate = aggregate_, outerIn = inAggregate_;
    std::set<const Bound *> *outerTouched = touched_;
    aggregate_ = inAggregate_ = false;
    // With no set in place, columnRef does not add the sources named inside the subquery to the
    // set being gathered for the outer select.
    touched_ = nullptr;
    const Part p = query(q, &scope);
    aggregate_ = outerAggregate;
    inAggregate_ = outerIn;
    touched_ = outerTouched;
    if (p.columns.size() != 1)
        throw Unsupported("a subquery that stands for a value must select one field");
    // The parentheses let the SELECT stand as an operand, and the In case counts on exactly one
    // character at each end.
    return {"(" + p.sql + ")", unify(p.columns[0].type, p.columns[0].type)};
}

Emitted Translator::unary(const Expr &e, Scope &scope)
{
    if (e.text == "NOT") {
        // Uses expr rather than value so that a comparison arrives still as a predicate and is
        // negated logically. As a value it would have the form of a number.
        const Emitted a = expr(*e.args[0], scope);
        if (a.predicate || a.type == JetType::Boolean || a.type == JetType::Null)
            return {"(NOT " + toCondition(a) + ")", JetType::Boolean, true};
        // Not of a number is bitwise in Jet: Not 0 is -1, Not 5 is -6.
        return {"(~(" + a.sql + "))", a.type == JetType::Byte ? JetType::Integer : a.type};
    }
    const Emitted a = value(*e.args[0], scope);
    if (e.text == "+")
        return a;
    // Negating can leave the range of the operand's type: minus True is 1 and minus a Byte is
    // below zero, so both become Integer. Text is read as a number and gives Double.
    JetType t = a.type;
    if (t == JetType::Boolean || t == JetType::Byte)
        t = JetType::Integer;
    else if (isText(t))
        t = JetType::Double;
    else if (t == JetType::AutoLong)
        t = JetType::Long;
    return {"(-(" + a.sql + "))", t};
}

Emitted Translator::binary(const Expr &e, Scope &scope)
{
    const std::string &op = e.text;
    if (op == "AND" || op == "OR" || op == "XOR" || op == "EQV" || op == "IMP") {
        const std::string a = condition(*e.args[0], scope), b = condition(*e.args[1], scope);
        if (op == "AND" || op == "OR")
            return {"(" + a + " " + op + " " + b + ")", JetType::Boolean, true};
        // Conditions compare as 0 or 1, so "<>" is exclusive or and "=" below is equivalence. A
        // null on either side makes the result null.
        if (op == "XOR")
            return {"((" + a + ") <> (" + b + "))", JetType::Boolean, true};
        if (op == "EQV")
            return {"((" + a + ") = (" + b + "))", JetType::Boolean, true};
        // Imp is false only for true Imp false. With a null on the left it is still true when the
        // right side is true, since OR needs just one true side.
        return {"((NOT (" + a + ")) OR (" + b + "))", JetType::Boolean, true};
    }
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
        return comparison(e, scope);
    if (op == "&") {
        // a & b & c: one call, so that only an all-null chain gives null.
        std::vector<const Expr *> parts;
        // Flattens the chain with a stack instead of recursion. The right operand is pushed first
        // so that the left is popped first: (a & b) & c yields a, b, c in the order written.
        std::vector<const Expr *> todo {&e};
        while (!todo.empty()) {
            const Expr *x = todo.back();
            todo.pop_back();
            if (x->kind == Expr::Binary && x->text == "&") {
                todo.push_back(x->args[1].get());
                todo.push_back(x->args[0].get());
            } else {
                parts.push_back(x);
            }
        }
        if (plain_) {
            // Null joins as an empty text; only when every part is null is the whole null.
            std::string joined, allNull;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                // Each part is written out twice, once in the joined text and once in the null
                // test, so a long expression doubles in length here.
                const std::string t = "(" + textOf(value(*parts[i], scope)) + ")";
                joined += (i ? " || " : "") + std::string("coalesce(") + t + ", '')";
                allNull += (i ? " AND " : "") + t + " IS NULL";
            }
            return {"(CASE WHEN " + allNull + " THEN NULL ELSE " + joined + " END)", JetType::Text};
        }
        std::string sql = "jet_concat(";
        for (std::size_t i = 0; i < parts.size(); ++i)
            sql += (i ? ", " : "") + textOf(value(*parts[i], scope));
        return {sql + ")", JetType::Text};
    }
    return arithmetic(op, value(*e.args[0], scope), value(*e.args[1], scope));
}

Emitted Translator::comparison(const Expr &e, Scope &scope)
{
    Emitted a = value(*e.args[0], scope), b = value(*e.args[1], scope);
    // A text literal compared with a date is read as a date, as Jet converts it.
    auto asDate = [this](const Expr &x, Emitted &v) {
        double chrono;
        // Only a literal is replaced; a text column is left alone, as is a literal that does not
        // parse as a date. In the engine a field compared with "1/2/2020" is thus compared with a
        // day number, as dates are stored.
        if (x.kind == Expr::Text && jet::parseDateText(x.text, chrono))
            v = {dateValue(chrono), JetType::DateTime};
    };
    if (a.type == JetType::DateTime)
        asDate(*e.args[1], b);
    if (b.type == JetType::DateTime)
        asDate(*e.args[0], a);
    const bool text = isText(a.type) && isText(b.type);
    // COLLATE binds to the right operand here, and SQLite applies an explicit collation on either
    // operand to the whole comparison.
    return {"((" + a.sql + ") " + e.text + " (" + b.sql + ")" + (text ? textCollation() : "") + ")", JetType::Boolean, true};
}

Emitted Translator::arithmetic(const std::string &op, Emitted a, Emitted b)
{
    auto norm = [](JetType t) { return t == JetType::AutoLong ? JetType::Long : t; };
    const JetType ta = norm(a.type), tb = norm(b.type);
    const bool dateA = ta == JetType::DateTime, dateB = tb == JetType::DateTime;
    // The parentheses keep each operand whole whatever operators it holds: a + b multiplied by c
    // must not become a + b * c. The plain "\" and Mod below also use them as the parentheses of a
    // call.
    const std::string x = "(" + a.sql + ")", y = "(" + b.sql + ")";
    // The copy keeps dates as text, on which SQLite's arithmetic does not count days.
    if (plain_ && (dateA || dateB))
        throw Unsupported("plain SQLite cannot compute with dates as Access does");
    auto rounded = [this](std::string sql, JetType t) -> Emitted {
        // Currency keeps four decimals after every step, a single its own precision.
        if (t == JetType::Currency)
            return {(plain_ ? plainCurrency(sql) : "jet_cur(" + sql + ")"), t};
        // Plain SQLite gets no rounding to single precision, so there the value keeps the digits
        // of a double although its type is still Single.
        if (t == JetType::Single && !plain_)
            return {"jet_sng(" + sql + ")", t};
        return {sql, t};
    };
    if (op == "+") {
        // Only two texts are joined. Text with a number is added instead, so "5" + 1 has type
        // Double and SQLite converts the text.
        if (isText(ta) && isText(tb)) // + joins two texts, and a null makes the whole null
            return {"(" + x + " || " + y + ")", ta == JetType::Memo || tb == JetType::Memo ? JetType::Memo : JetType::Text};
        if (dateA || dateB)
            return {"(" + x + " + " + y + ")", JetType::DateTime};
        return rounded("(" + x + " + " + y + ")", numericResult(ta, tb, false));
    }
    if (op == "-") {
        // The difference of two dates is a count of days, so it is a number; a date less a number
        // of days is still a date.
        if (dateA && dateB)
            return {"(" + x + " - " + y + ")", JetType::Double};
        if (dateA || dateB)
            return {"(" + x + " - " + y + ")", JetType::DateTime};
        return rounded("(" + x + " - " + y + ")", numericResult(ta, tb, false));
    }
    // A date has rank 0 and would make the product Variant, so in multiplication it counts as the
    // Double it is stored as.
    auto numeric = [](JetType t) { return t == JetType::DateTime ? JetType::Double : t; };
    if (op == "*")
        return rounded("(" + x + " * " + y + ")", numericResult(numeric(ta), numeric(tb), true));
    if (op == "/") {
        // "/" always divides as reals; Single only when both sides are small types.
        auto small = [](JetType t) {
            return t == JetType::Byte || t == JetType::Integer || t == JetType::Single || t == JetType::Boolean;
        };
        // An operand of unknown type leaves the result unknown. Integer / Integer is Single, while
        // a Long or Currency operand makes it Double, so a quotient of currency is not rounded to
        // four decimals.
        const JetType t = ta == JetType::Variant || tb == JetType::Variant ? JetType::Variant
                          : small(ta) && small(tb)                         ? JetType::Single
                                                                           : JetType::Double;
        if (plain_)
            return rounded("(CAST(" + x + " AS REAL) / " + y + ")", t);
        return rounded("jet_div(" + a.sql + ", " + b.sql + ")", t);
    }
    if (op == "\\" || op == "MOD") {
        auto small = [](JetType t) { return t == JetType::Byte || t == JetType::Integer || t == JetType::Boolean; };
        // The operands are taken as whole numbers, so the result is whole even for Double or
        // Currency: Integer when both sides are small types, otherwise Long.
        const JetType t = small(ta) && small(tb) ? JetType::Integer : JetType::Long;
        if (plain_)
            return {"(CAST(round" + x + " AS INTEGER) " + (op == "MOD" ? "%" : "/") + " CAST(round" + y + " AS INTEGER))", t};
        return {(op == "MOD" ? "jet_mod(" : "jet_intdiv(") + a.sql + ", " + b.sql + ")", t};
    }
    if (op == "^" && plain_)
        throw Unsupported("plain SQLite has no power operator");
    if (op == "^")
        return {"jet_pow(" + a.sql + ", " + b.sql + ")", JetType::Double};
    throw Unsupported("the operator " + op + " is not supported");
}

std::string Translator::plainCurrency(const std::string &sql)
{
    // Rounds to four decimals with an exact half going to the even neighbour, where SQLite's round
    // would go away from zero. With v = 2.5 the whole part 2 is even, 2 % 2 adds 0, and the result
    // is 0.0002; v = 3.5 gives 3 + 1 = 4, or 0.0004. For v = -3.5 the remainder is -1, giving -4.
    // The inner SELECT names the scaled value so that the expression is written once.
    return "(SELECT (CASE WHEN abs(v - CAST(v AS INTEGER)) = 0.5 THEN CAST(v AS INTEGER) + CAST(v AS INTEGER) % 2 "
           "ELSE round(v) END) / 10000.0 FROM (SELECT (" + sql + ") * 10000 AS v))";
}

std::string Translator::plainCurrencyOfAggregate(const std::string &sql)
{
    // The same rounding without an inner SELECT, so that an aggregate in sql stays directly in the
    // select that does the grouping. The price is that the expression is written out at each use
    // of v.
    const std::string v = "((" + sql + ") * 10000)";
    return "((CASE WHEN abs(" + v + " - CAST(" + v + " AS INTEGER)) = 0.5 THEN CAST(" + v + " AS INTEGER) + CAST(" + v +
           " AS INTEGER) % 2 ELSE round(" + v + ") END) / 10000.0)";
}

std::string Translator::dateValue(double chrono) const
{
    // Both forms match how their database stores dates, so a literal compares directly with a
    // column: as text in the copy, as a number in the engine.
    if (plain_)
        return sql::quoteText(jet::formatDateFull(chrono));
    char buf[40];
    // 17 significant digits are enough to read the same double back, so the time of day loses
    // nothing on its way through the SQL text.
    std::snprintf(buf, sizeof buf, "%.17g", chrono);
    std::string s = buf;
    // A date at midnight prints without a fraction: 43831 becomes 43831.0, while 43831.5 is left
    // as it is.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0"; // a real, so that arithmetic on it stays real
    return s;
}

// Like in plain SQLite: a pattern written in the query, its * and ? made SQLite's % and _ (which
// also ignore the case of ASCII letters, as Jet does); a pattern of # or [ ] has no such form.
std::string Translator::plainLike(const std::string &text, const Expr &pattern) const
{
    if (pattern.kind != Expr::Text)
        throw Unsupported("plain SQLite cannot match Like against a pattern that is not written in the query");
    std::string p;
    for (const char c : pattern.text) {
        switch (c) {
        case '*': p += '%'; break;
        case '?': p += '_'; break;
        case '#':
        case '[': throw Unsupported("plain SQLite's LIKE has no form of the pattern \"" + pattern.text + "\"");
        case '%':
        case '_':
        // These are ordinary characters in a Jet pattern but special in SQLite's, given the ESCAPE
        // below, so they are escaped: 50%* becomes 50\%%, a literal percent sign followed by
        // anything.
        case '\\': p += '\\', p += c; break;
        default: p += c;
        }
    }
    return "(" + text + " LIKE " + sql::quoteText(p) + " ESCAPE '\\')";
}

} // namespace DatabaseAccess::accesssql
