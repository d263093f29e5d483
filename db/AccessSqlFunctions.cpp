// Calls of Access functions, as the function table (JetFunctions) says: called, written out as
// SQL, or aggregates.
#include "db/AccessSqlTranslator.h"

#include <cstring>

namespace DatabaseAccess::accesssql {

// ---- functions ---------------------------------------------------------------------------------------

namespace {

// The type a number of type t keeps in Abs, Int, Fix and Round.
JetType sameNumber(JetType t)
{
    // The result type is widened where needed: Boolean and Byte give Integer, AutoLong gives Long,
    // text and Decimal give Double. Every other type, Currency and DateTime among them, comes back
    // unchanged.
    if (t == JetType::Boolean || t == JetType::Byte)
        return JetType::Integer;
    if (t == JetType::AutoLong)
        return JetType::Long;
    return isText(t) || t == JetType::Decimal ? JetType::Double : t;
}

} // namespace

Emitted Translator::aggregate(const jet::JetFunction &f, const Expr &e, Scope &scope)
{
    // inAggregate_ is set only while the argument of an outer aggregate is being translated, so
    // the Max in Sum(Max(x)) arrives here with it set.
    if (inAggregate_)
        throw Unsupported("it nests the aggregate " + e.text + " in another");
    if (e.args.size() != 1)
        throw Unsupported("the aggregate " + e.text + " takes one argument");
    // Set as soon as the call passes the two checks above and not cleared here, so it tells the
    // rest of the translator that an aggregate was met.
    aggregate_ = true;
    const std::string name = f.sqlite;
    if (plain_ && name.rfind("jet_", 0) == 0)
        throw Unsupported("plain SQLite has no aggregate " + e.text);
    // A star is accepted only where the function's row starts with '*'. It must be handled before
    // value() below, which expects an expression.
    if (*f.args == '*' && e.args[0]->kind == Expr::Star)
        return {name + "(*)", f.result};
    // The flag covers just the argument, so two aggregates side by side, as in Sum(a) + Sum(b),
    // are accepted.
    inAggregate_ = true;
    const Emitted a = value(*e.args[0], scope);
    inAggregate_ = false;
    const JetType t = a.type == JetType::AutoLong ? JetType::Long : a.type;
    // Min and Max compare texts as Jet orders them.
    const std::string call = name + "(" + a.sql + (*f.args == 'c' && isText(t) ? textCollation() : "") + ")";
    switch (f.resultOf) {
    case jet::ResultOf::Sum:
    case jet::ResultOf::Average: {
        // The sum or average itself is wrapped, not its argument, so the conversion back to
        // currency happens once, on the finished result.
        if (t == JetType::Currency)
            return {(plain_ ? plainCurrencyOfAggregate(call) : "jet_cur(" + call + ")"), JetType::Currency};
        if (t == JetType::DateTime)
            return {call, JetType::DateTime};
        const bool whole = t == JetType::Boolean || t == JetType::Byte || t == JetType::Integer || t == JetType::Long;
        // Whole numbers keep a whole type only when summed: Sum of an Integer column is Long, but
        // its average is Double because it may have a fraction. Single, Double, Decimal and text
        // give Double either way.
        return {call, f.resultOf == jet::ResultOf::Sum && whole ? JetType::Long : JetType::Double};
    }
    case jet::ResultOf::First: return {call, t};
    default: return {call, f.result};
    }
}

// The functions that are written out as SQL rather than called.
Emitted Translator::written(const jet::JetFunction &f, const Expr &e, Scope &scope)
{
    const std::size_t n = e.args.size();
    // Each use of v translates the argument anew, so a case that needs the SQL twice keeps the
    // Emitted, as Str does.
    auto v = [&](std::size_t i) { return value(*e.args[i], scope); };
    switch (f.form) {
    case jet::CallForm::IIf: {
        // The first argument goes through condition() and not value(), since it stands as the test
        // of a CASE. A test that comes out null counts as not true there and gives the ELSE
        // branch.
        const std::string c = condition(*e.args[0], scope);
        const Emitted t = v(1), otherwise = v(2);
        return {"(CASE WHEN " + c + " THEN " + t.sql + " ELSE " + otherwise.sql + " END)", unify(t.type, otherwise.type)};
    }
    case jet::CallForm::Switch: {
        std::string sql = "(CASE";
        JetType t = JetType::Null;
        // Arguments come in pairs of condition and value. call() has already refused an odd count,
        // so i + 1 is in range. The first true condition wins, and without an ELSE the result is
        // null when none holds.
        for (std::size_t i = 0; i < n; i += 2) {
            const Emitted then = v(i + 1);
            sql += " WHEN " + condition(*e.args[i], scope) + " THEN " + then.sql;
            t = unify(t, then.type);
        }
        return {sql + " END)", t};
    }
    case jet::CallForm::Nz: {
        const Emitted a = v(0);
        if (n == 2) {
            const Emitted b = v(1);
            return {"coalesce(" + a.sql + ", " + b.sql + ")", unify(a.type, b.type)};
        }
        // In a query Nz gives an empty text for null.
        return {"coalesce(" + a.sql + ", '')", isText(a.type) ? a.type : JetType::Variant};
    }
    case jet::CallForm::IsNull: return {"((" + v(0).sql + ") IS NULL)", f.result, true};
    case jet::CallForm::CVar: return v(0);
    case jet::CallForm::CStr: return {textOf(v(0)), f.result};
    case jet::CallForm::Str: {
        // Str gives a non-negative number a leading blank.
        const Emitted a = v(0);
        // With 5 this gives ' 5' and with -5 it gives '-5'. For null the test is not true and the
        // || with a null text gives null.
        if (plain_)
            return {"((CASE WHEN (" + a.sql + ") >= 0 THEN ' ' ELSE '' END) || " + textOf(a) + ")", f.result};
        return {"jet_concat(CASE WHEN (" + a.sql + ") >= 0 THEN ' ' ELSE '' END, " + textOf(a) + ")", f.result};
    }
    case jet::CallForm::InStr: {
        // InStr([start,] text, search [, compare]): with three or four arguments the first is the
        // start; the fourth (how to compare) is left to Jet's own comparison, without regard to case.
        std::vector<Emitted> a;
        for (std::size_t i = 0; i < n; ++i)
            a.push_back(v(i));
        const bool start = n >= 3;
        // t is the index of the text to search in. InStr(2, "abcb", "b") has t = 1 and passes a[0]
        // first; InStr("abcb", "b") has t = 0. A fourth argument is translated but not written.
        const std::size_t t = start ? 1 : 0;
        if (plain_ && start)
            throw Unsupported("plain SQLite's instr has no start position");
        // SQLite's instr is case-sensitive, so both sides are lowered first; its own lower() folds
        // only ASCII letters.
        if (plain_)
            return {"instr(lower(" + textOf(a[0]) + "), lower(" + textOf(a[1]) + "))", f.result};
        return {"InStr(" + (start ? a[0].sql + ", " : std::string()) + textOf(a[t]) + ", " + textOf(a[t + 1]) + ")",
                f.result};
    }
    case jet::CallForm::Call:
    case jet::CallForm::Aggregate: break;
    }
    throw Unsupported("the function " + e.text + " is not supported");
}

// A call of an Access function: its row of the function table says what it becomes.
Emitted Translator::call(const Expr &e, Scope &scope)
{
    const jet::JetFunction *f = jet::accessFunction(e.text);
    if (!f)
        throw Unsupported("the function " + e.text + " is not supported");
    // Aggregates leave before the general count check because aggregate() makes its own, exactly
    // one argument.
    if (f->form == jet::CallForm::Aggregate)
        return aggregate(*f, e, scope);
    const std::size_t n = e.args.size();
    if (f->form == jet::CallForm::Switch && (n < 2 || n % 2))
        throw Unsupported("the function Switch needs pairs of arguments");
    // A negative maxArgs means no upper limit. This check must stay ahead of written(), which
    // indexes the arguments without checking how many there are.
    if (n < std::size_t(f->minArgs) || (f->maxArgs >= 0 && n > std::size_t(f->maxArgs)))
        throw Unsupported("the function " + e.text + " is given " + std::to_string(n) + " argument(s)");
    if (f->form != jet::CallForm::Call)
        return written(*f, e, scope);

    std::vector<Emitted> a;
    for (const ExprPtr &x : e.args)
        a.push_back(value(*x, scope));
    if (plain_)
        return plainCall(*f, e, a);
    std::string sql = std::string(f->sqlite) + "(" + f->lead;
    // The lead is fixed text put before the arguments. If there is one, the first real argument
    // already needs a comma: lead x with a and b gives f(x, a, b).
    bool first = !*f->lead;
    auto add = [&](const std::string &argument) {
        sql += (first ? "" : ", ") + argument;
        first = false;
    };
    const std::size_t letters = std::strlen(f->args);
    for (std::size_t i = 0; i < n; ++i) {
        // The last letter serves all further arguments: with the letters "td" and three arguments
        // they are treated as t, d, d.
        switch (f->args[std::min(i, letters - 1)]) {
        case 't': add(textOf(a[i])); break;
        // One Access argument becomes two SQL arguments here, the value and then its type code as
        // a quoted literal.
        case 'd':
            add(a[i].sql);
            add(std::string("'") + jet::typeInfo(a[i].type).code + "'");
            break;
        // The argument is left out of the call, though it was translated above with the others.
        case '-': break;
        default: add(a[i].sql); break;
        }
    }
    const JetType type = f->resultOf == jet::ResultOf::FirstNumber ? sameNumber(a[0].type) : f->result;
    return {sql + ")", type};
}

Emitted Translator::plainCall(const jet::JetFunction &f, const Expr &e, const std::vector<Emitted> &args) const
{
    if (!f.plain)
        throw Unsupported("plain SQLite has no form of the function " + e.text);
    // The form for this number of arguments: the one whose highest $n is that number.
    std::string_view forms = f.plain;
    // Forms are separated by '|', so a form cannot contain the || operator. Given "f($1)|g($1,
    // $2)" and two arguments, the first form has highest 1 and is passed over, the second has 2
    // and is used.
    while (!forms.empty()) {
        const std::size_t bar = forms.find('|');
        const std::string_view form = forms.substr(0, bar);
        forms = bar == std::string_view::npos ? std::string_view() : forms.substr(bar + 1);
        // Placeholders have one digit, $1 to $9. A form without any keeps 0 and so serves a call
        // with no arguments.
        std::size_t highest = 0;
        for (std::size_t i = 0; i + 1 < form.size(); ++i)
            if (form[i] == '$' && form[i + 1] >= '1' && form[i + 1] <= '9')
                highest = std::max<std::size_t>(highest, std::size_t(form[i + 1] - '0'));
        if (highest != args.size())
            continue;
        std::string sql;
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i] == '$' && i + 1 < form.size() && form[i + 1] >= '1' && form[i + 1] <= '9') {
                const Emitted &a = args[std::size_t(form[++i] - '1')];
                // Texts go in as the engine's text forms, as the engine passes them ('t').
                const std::size_t letter = std::min<std::size_t>(std::size_t(form[i] - '1'), std::strlen(f.args) - 1);
                // The brackets keep an argument whole inside the form: $1 * 2 with a + b becomes
                // (a + b) * 2. A placeholder that occurs twice repeats the argument's SQL.
                sql += "(" + (f.args[letter] == 't' ? textOf(a) : a.sql) + ")";
            } else {
                sql += form[i];
            }
        }
        const JetType type = f.resultOf == jet::ResultOf::FirstNumber ? sameNumber(args[0].type) : f.result;
        return {sql, type};
    }
    throw Unsupported("plain SQLite has no form of the function " + e.text + " with " + std::to_string(args.size()) +
                      " argument(s)");
}

} // namespace DatabaseAccess::accesssql
