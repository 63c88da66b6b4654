#include "comm/Net_Monitor.h"

#include "comm/CommContext.h"
#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2CodePath.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// ---- monitoring switch and window hook --------------------------------------------------------------

namespace {
std::function<bool()>& MonitoringReader() { return CommContext().monitoringSwitch; }
TNetMonitorWindowHook& WindowHook() { return CommContext().monitorWindowHook; }
} // namespace

void SetNetMonitoringSwitch(std::function<bool()> reader) { MonitoringReader() = std::move(reader); }

bool NetMonitoringOn()
{
    const auto& reader = MonitoringReader();
    return !reader || reader();
}

void SetNetMonitorWindowHook(TNetMonitorWindowHook hook) { WindowHook() = std::move(hook); }
const TNetMonitorWindowHook& NetMonitorWindowHook() { return WindowHook(); }

// ---- secrets ------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kMask = "****";

using TPending = TNetSecretScan::TPending;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One character at `at`, a "%XX" escape read as the byte it stands for (a browser may code any character
// of a name that way); the number of bytes read, 0 at the end.
std::size_t ReadCoded(std::string_view text, std::size_t at, char& c)
{
    if (at >= text.size()) return 0;
    if (text[at] == '%' && at + 2 < text.size()) {
        const int high = HexValue(text[at + 1]);
        const int low = HexValue(text[at + 2]);
        if (high >= 0 && low >= 0) {
            c = static_cast<char>(high * 16 + low);
            return 3;
        }
    }
    c = text[at];
    return 1;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Keywords after which a value is a secret. A keyword counts at the start of the text, of a line, or after
// a character that is no letter or digit, so that "BYPASS" or "COMPASS" do not trigger "PASS"; the
// distinctive ones count anywhere (a line whose line ends were removed still masks them).
struct TSecretKeyword {
    std::string_view keyword; // upper case
    bool afterColon; // the secret begins after the next ":" (WLOG=identity:password)
    bool anywhere;
    TPending value; // LineValue or FieldValue
};
constexpr TSecretKeyword kKeywords[] = {
    { "PASSWORD", false, false, TPending::LineValue }, { "PASS ", false, false, TPending::LineValue },
    { "PASS=", false, false, TPending::FieldValue }, { "PASS:", false, false, TPending::LineValue },
    { "PSW=", false, false, TPending::FieldValue }, { "PWD=", false, false, TPending::FieldValue },
    { "+CPIN=", false, true, TPending::LineValue }, { "+CPWD=", false, true, TPending::LineValue },
    { "AUTH PLAIN", false, false, TPending::LineValue }, { "AUTH LOGIN", false, false, TPending::LineValue },
    { "WLOG=", true, true, TPending::FieldValue },
    { "AUTHORIZATION:", false, true, TPending::LineValue }, // HTTP credentials, Basic or any other scheme
    { "C_00010002=", false, true, TPending::FieldValue }, // the password field of the login and user forms
    { "WOTL=", false, true, TPending::FieldValue }, // the token of a one-time login link
};

// The bytes at which a keyword may begin: its first letter in either case, and "%" (coded).
struct TCandidates {
    std::array<std::uint8_t, 256> at {}; // bytes, not bools: the four-byte step ors them
    constexpr TCandidates()
    {
        for (const auto& entry : kKeywords) {
            const char c = entry.keyword.front();
            at[static_cast<std::uint8_t>(c)] = true;
            if (c >= 'A' && c <= 'Z') at[static_cast<std::uint8_t>(c - 'A' + 'a')] = true;
        }
        at[static_cast<std::uint8_t>('%')] = true;
    }
};
constexpr TCandidates kCandidates;

// The most bytes a keyword takes as it came: every letter percent-coded.
constexpr std::size_t KeywordCarry()
{
    std::size_t longest = 0;
    for (const auto& entry : kKeywords) longest = std::max(longest, entry.keyword.size());
    return 3 * longest;
}
constexpr std::size_t kKeywordCarry = KeywordCarry();
static_assert(kKeywordCarry < TNetSecretScan::kCarry);

// The pairs of bytes at which a keyword may begin: its first two letters in any case, a "%" (coded) in
// either place. Most candidate bytes of a page ("a", "c", "p") are followed by no such second byte: the
// scan passes them without matching any keyword. A row of 256 bits per first byte that may begin a keyword:
// about a kilobyte, which stays in the cache between two requests where a table of every pair (64 KB) did not.
struct TCandidatePairs {
    static constexpr std::size_t kRowsMax = 32;
    std::array<std::uint8_t, 256> row {}; // a first byte's row + 1; 0: no keyword begins with it
    std::array<std::array<std::uint64_t, 4>, kRowsMax> next {};
    std::size_t rows = 0;
    static constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
    constexpr std::size_t RowOf(char first)
    {
        auto& index = row[static_cast<std::uint8_t>(first)];
        if (index == 0) index = static_cast<std::uint8_t>(++rows);
        return index - 1u;
    }
    constexpr void Allow(char first, char second)
    {
        const auto bit = static_cast<std::uint8_t>(second);
        next[RowOf(first)][bit >> 6] |= std::uint64_t { 1 } << (bit & 63);
    }
    constexpr TCandidatePairs()
    {
        for (const auto& entry : kKeywords) {
            for (const char first : { entry.keyword[0], Lower(entry.keyword[0]) }) {
                Allow(first, entry.keyword[1]);
                Allow(first, Lower(entry.keyword[1]));
                Allow(first, '%');
            }
        }
        for (std::size_t second = 0; second < 256; ++second) Allow('%', static_cast<char>(second));
    }
    bool Allowed(std::uint8_t first, std::uint8_t second) const
    {
        const std::uint8_t index = row[first];
        return index != 0 && ((next[index - 1u][second >> 6] >> (second & 63)) & 1u) != 0;
    }
};
constexpr TCandidatePairs kCandidatePairs;
static_assert(kCandidatePairs.rows <= TCandidatePairs::kRowsMax);

// The same pairs as a list of a keyword's first two letters (in upper case, each pair once), for the scan
// that compares 16 bytes at a time with each of them.
struct TKeywordStarts {
    static constexpr std::size_t kMax = 16;
    std::array<std::array<char, 2>, kMax> pairs {};
    std::size_t count = 0;
    constexpr TKeywordStarts()
    {
        for (const auto& entry : kKeywords) {
            const std::array<char, 2> pair = { entry.keyword[0], entry.keyword[1] };
            bool known = false;
            for (std::size_t k = 0; k < count; ++k) known = known || (pairs[k][0] == pair[0] && pairs[k][1] == pair[1]);
            if (!known) pairs[count++] = pair;
        }
    }
};
constexpr TKeywordStarts kKeywordStarts;
static_assert(kKeywordStarts.count <= TKeywordStarts::kMax);

// Whether a keyword may begin at `at` (the keywords have two letters or more).
bool MayStartKeyword(std::string_view text, std::size_t at)
{
    const auto c = static_cast<std::uint8_t>(text[at]);
    if (!kCandidates.at[c]) return false;
    return at + 1 >= text.size() || kCandidatePairs.Allowed(c, static_cast<std::uint8_t>(text[at + 1]));
}

// Whether a keyword may begin anywhere in the text: most lines of a monitor (events, states, addresses)
// hold no such byte pair, and their mask is the text itself.
bool MayHoldKeyword(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kCandidates.at[bytes[i]] && MayStartKeyword(text, i)) return true;
    return false;
}

// The end of the keyword matched at `at`, or 0.
std::size_t MatchKeyword(std::string_view text, std::size_t at, std::string_view keyword)
{
    std::size_t i = at;
    for (char k : keyword) {
        char c = 0;
        const std::size_t n = ReadCoded(text, i, c);
        if (n == 0 || UpperAscii(c) != k) return 0;
        i += n;
    }
    return i;
}

bool ValueEnds(char c, TPending value)
{
    switch (value) {
    case TPending::FieldValue:
        return IsLineEnd(c) || c == '&';
    case TPending::FormValue:
        return IsLineEnd(c) || c == '&' || c == ' ';
    case TPending::None:
    case TPending::Colon:
    case TPending::LineValue:
        return IsLineEnd(c);
    }
    return IsLineEnd(c);
}

// Form fields: what precedes the name of one, and how long a name may be as it came.
bool EndsBeforeField(char c) { return c == '&' || c == '?' || IsLineEnd(c); }

// The bytes after which a field may begin (EndsBeforeField), as a table the scan looks up four at a time.
constexpr char kFieldSeparatorList[] = { '&', '?', '\r', '\n' };
struct TFieldSeparators {
    std::array<std::uint8_t, 256> at {};
    constexpr TFieldSeparators()
    {
        for (const char c : kFieldSeparatorList) at[static_cast<std::uint8_t>(c)] = true;
    }
};
constexpr TFieldSeparators kFieldSeparators;

// The places where the scan must look, found 16 bytes at a time where the processor compares vectors: most
// bytes of a request or a page need no look, and a loop that tests them one by one costs a branch each. A
// vector place is one where a keyword may begin (MayStartKeyword: its first two letters in either case, a
// "%" in either place) or, with fields, one right after a field separator that is no separator itself (a
// field's name starts there; at a separator the look finds nothing). The portable loops below stop at more
// places, where the look finds nothing more than at these.
#ifdef __SSE2__
bool VectorScan() { return ForcedCodePath() != TCodePath::Portable; }

__m128i Is(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }
__m128i IsEither(__m128i x, char c) { return _mm_or_si128(Is(x, c), Is(x, TCandidatePairs::Lower(c))); }

// The bytes at p that may begin a keyword, given the bytes after them (at p + 1).
__m128i KeywordStarts(const std::uint8_t* p)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i codedNext = Is(next, '%');
    __m128i hit = Is(x, '%');
    for (std::size_t k = 0; k < kKeywordStarts.count; ++k) {
        const auto& pair = kKeywordStarts.pairs[k];
        hit = _mm_or_si128(hit, _mm_and_si128(IsEither(x, pair[0]), _mm_or_si128(IsEither(next, pair[1]), codedNext)));
    }
    return hit;
}

__m128i FieldSeparators(__m128i x)
{
    __m128i hit = _mm_setzero_si128();
    for (const char c : kFieldSeparatorList) hit = _mm_or_si128(hit, Is(x, c));
    return hit;
}

// Also the bytes right after a field separator that are none themselves (read from p - 1).
__m128i KeywordOrFieldStarts(const std::uint8_t* p)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return _mm_or_si128(KeywordStarts(p), _mm_andnot_si128(FieldSeparators(x), FieldSeparators(before)));
}

#endif

// The places a scan looks for: where a keyword may begin, or also where a field's name may.
enum class TPlaces : std::uint8_t {
    Keywords,
    KeywordsOrFields
};

// Moves i over the whole blocks of 16 bytes (before stop, the byte after each readable before size) that
// hold no place, where vectors are compared; true when it stopped at a place.
bool VectorPlace(TPlaces kind, const std::uint8_t* bytes, std::size_t& i, std::size_t stop, std::size_t size)
{
#ifdef __SSE2__
    if (VectorScan())
        for (; i + 16 <= stop && i + 17 <= size; i += 16) {
            const __m128i hit = kind == TPlaces::Keywords ? KeywordStarts(bytes + i) : KeywordOrFieldStarts(bytes + i);
            if (const auto places = static_cast<std::uint32_t>(_mm_movemask_epi8(hit)); places != 0) {
                i += static_cast<std::size_t>(std::countr_zero(places));
                return true;
            }
        }
#else
    (void)kind;
    (void)bytes;
    (void)i;
    (void)stop;
    (void)size;
#endif
    return false;
}

// The first place from i on (before stop) whose byte may begin a keyword; stop when there is none. The
// bytes after stop up to size may be read (a keyword's second letter).
std::size_t NextCandidate(const std::uint8_t* bytes, std::size_t i, std::size_t stop, std::size_t size)
{
    if (VectorPlace(TPlaces::Keywords, bytes, i, stop, size)) return i;
    const auto& at = kCandidates.at;
    while (i + 4 <= stop && !(at[bytes[i]] | at[bytes[i + 1]] | at[bytes[i + 2]] | at[bytes[i + 3]])) i += 4;
    while (i < stop && !at[bytes[i]]) ++i;
    return i;
}

// The first place from i on (i > 0, before stop) whose byte may begin a keyword or that follows a field
// separator; stop when there is none.
std::size_t NextCandidateOrField(const std::uint8_t* bytes, std::size_t i, std::size_t stop, std::size_t size)
{
    if (VectorPlace(TPlaces::KeywordsOrFields, bytes, i, stop, size)) return i;
    const auto& at = kCandidates.at;
    const auto& ends = kFieldSeparators.at;
    while (i + 4 <= stop
        && !(at[bytes[i]] | at[bytes[i + 1]] | at[bytes[i + 2]] | at[bytes[i + 3]] | ends[bytes[i - 1]] | ends[bytes[i]]
            | ends[bytes[i + 1]] | ends[bytes[i + 2]]))
        i += 4;
    while (i < stop && !at[bytes[i]] && !ends[bytes[i - 1]]) ++i;
    return i;
}

constexpr std::size_t kFieldNameMax = 255; // decoded, as the forms read it
constexpr std::size_t kFieldNameCodedMax = TNetSecretScan::kCarry - 1;

// A field's name as the forms read it: "%XX" decoded, control characters dropped, non-breaking spaces
// (the pages write a name's blanks as "&nbsp;") read as blanks.
std::string DecodeFieldName(std::string_view coded)
{
    std::string name;
    for (std::size_t i = 0; i < coded.size() && name.size() < kFieldNameMax;) {
        char c = 0;
        i += ReadCoded(coded, i, c);
        if (static_cast<unsigned char>(c) < 32) continue;
        name.push_back(c == '\xA0' ? ' ' : c);
    }
    return name;
}

// The form fields of one side of a link, as its receiver judges them (TNetSecretScan::secretField).
struct TFieldJudge {
    const std::function<bool(std::string_view target, std::string_view name)>* secretField = nullptr;
    std::string* target = nullptr; // the last request line's path, updated as request lines pass
    char before = '\n'; // the byte before the text (a line end at the start of a link)
};

struct TRange {
    std::size_t from = 0;
    std::size_t to = 0;
};

// The scanner of one text: finds the secret ranges in order, starting from the state the previous block
// of the same direction left.
class TSecretScanner {
public:
    TSecretScanner(std::string_view text, std::string_view secret, TPending pending, const TFieldJudge& fields)
        : m_text(text)
        , m_secret(secret.size() >= 3 ? secret : std::string_view())
        , m_pending(pending)
        , m_fields(fields.secretField != nullptr && *fields.secretField ? fields : TFieldJudge {})
    { }

    // What the end of the text leaves open for the next block.
    TPending Pending() const { return m_pending; }

    // From now on only the field that the end of the text leaves open is judged (the shown part is full:
    // what comes before the end matters only for the state carried to the next block).
    void JudgeOpenFieldOnly() { m_openFieldOnly = true; }

    // The scan jumps from `at` to `to` (the last line): a request line in between still names the page of
    // the fields that follow.
    void SkipTo(std::size_t at, std::size_t to)
    {
        if (m_fields.target == nullptr) return;
        std::size_t line = to;
        while (line > at) {
            while (line > at && IsLineEnd(m_text[line - 1])) --line;
            std::size_t start = line;
            while (start > at && !IsLineEnd(m_text[start - 1])) --start;
            if (start < line && IsLineEnd(Before(start)) && NoteRequestLine(start)) return;
            line = start;
        }
    }

    // The next secret range at or after `at` (which moves past it) that begins before `stop`; false when
    // there is none (`at` is then at `stop` or beyond: nothing before it is secret).
    bool Next(std::size_t& at, TRange& range, std::size_t stop)
    {
        while (at < stop) {
            if (m_pending != TPending::None) {
                // Only at the start of a block: the value (or the colon) the previous block left open.
                const TPending pending = std::exchange(m_pending, TPending::None);
                // A form's value ends with the body that the block ended (its length is in the head):
                // when the next block starts a request line, the value had ended (a form codes no blank).
                const bool formValue = pending == TPending::FormValue || pending == TPending::FieldValue;
                if (formValue && m_fields.target != nullptr && IsLineEnd(Before(at)) && NoteRequestLine(at)) continue;
                if (pending == TPending::Colon) {
                    if (!SkipToColon(at)) continue;
                    return Value(at, TPending::FieldValue, range);
                }
                return Value(at, pending, range);
            }
            if (FindKeyword(at, range, stop)) return true;
        }
        return false;
    }

private:
    bool FindKeyword(std::size_t& at, TRange& range, std::size_t stop)
    {
        const int secretFirst = m_secret.empty() ? -1 : static_cast<std::uint8_t>(m_secret.front());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_text.data());
        for (std::size_t i = at; i < stop; ++i) {
            if (m_fields.target == nullptr) {
                // Without fields to judge, only a keyword's or the secret's first byte starts a range: the
                // bytes between are passed in one tight loop.
                if (secretFirst < 0)
                    i = NextCandidate(bytes, i, stop, m_text.size());
                else
                    while (i < stop && !kCandidates.at[bytes[i]] && bytes[i] != secretFirst) ++i;
                if (i == stop) break;
            } else {
                // With fields to judge, a byte needs a look only where a keyword may begin or where a field
                // begins (after a separator): the bytes between are passed as above.
                if (secretFirst < 0 && i > 0) {
                    i = NextCandidateOrField(bytes, i, stop, m_text.size());
                    if (i == stop) break;
                }
                if (FieldStartsAt(i)) {
                    if (IsLineEnd(Before(i))) (void)NoteRequestLine(i);
                    if (SecretField(i, at, range)) return true;
                }
            }
            const auto c = static_cast<std::uint8_t>(m_text[i]);
            const bool maybeSecret = c == secretFirst;
            if (!maybeSecret && !MayStartKeyword(m_text, i)) continue;
            if (maybeSecret && m_text.compare(i, m_secret.size(), m_secret) == 0) {
                range = { i, i + m_secret.size() };
                at = range.to;
                return true;
            }
            for (const auto& entry : kKeywords) {
                if (c != '%' && UpperAscii(static_cast<char>(c)) != entry.keyword.front()) continue;
                std::size_t end = MatchKeyword(m_text, i, entry.keyword);
                if (end == 0) continue;
                if (!entry.anywhere && i > 0 && std::isalnum(static_cast<unsigned char>(m_text[i - 1]))) continue;
                at = end;
                if (entry.afterColon && !SkipToColon(at)) return false; // at moved on: the caller goes on
                return Value(at, entry.value, range);
            }
        }
        at = stop;
        return false;
    }

    char Before(std::size_t i) const { return i == 0 ? m_fields.before : m_text[i - 1]; }
    bool FieldStartsAt(std::size_t i) const { return EndsBeforeField(Before(i)); }

    // A request line at `i` ("GET /path?query HTTP/1.1"): its path becomes the target of the fields that
    // follow (its own query's first).
    bool NoteRequestLine(std::size_t i)
    {
        const std::size_t size = m_text.size();
        std::size_t p = i;
        while (p < size && p - i <= 10 && m_text[p] >= 'A' && m_text[p] <= 'Z') ++p;
        if (p - i < 3 || p - i > 10 || p + 1 >= size || m_text[p] != ' ' || m_text[p + 1] != '/') return false;
        const std::size_t from = p + 1;
        std::size_t to = from;
        while (to < size && m_text[to] != ' ' && m_text[to] != '?' && !IsLineEnd(m_text[to])) ++to;
        m_fields.target->assign(m_text.substr(from, std::min(to - from, TNetSecretScan::kTargetMax)));
        return true;
    }

    // The field whose name starts at `i`, when its receiver judges it secret: its value is the range. A
    // name that the text cuts before its "=" is judged with the next block (the carried bytes hold it).
    bool SecretField(std::size_t i, std::size_t& at, TRange& range)
    {
        const std::size_t size = m_text.size();
        std::size_t equals = i;
        while (equals < size && m_text[equals] != '=') {
            const char c = m_text[equals];
            if (c == ' ' || EndsBeforeField(c) || equals - i >= kFieldNameCodedMax) return false;
            ++equals;
        }
        if (equals == i || equals == size) return false;
        if (m_openFieldOnly) {
            std::size_t end = equals + 1;
            while (end < size && !ValueEnds(m_text[end], TPending::FormValue)) ++end;
            if (end < size) return false; // ends in this block, which shows no more
        }
        if (!(*m_fields.secretField)(*m_fields.target, DecodeFieldName(m_text.substr(i, equals - i)))) return false;
        at = equals + 1;
        return Value(at, TPending::FormValue, range);
    }

    // Moves `at` past the ":" (or "%3A") of a "WLOG=" identity. False when the line or the field ends
    // first (no secret) or when the text ends first (the colon is awaited in the next block).
    bool SkipToColon(std::size_t& at)
    {
        while (at < m_text.size()) {
            if (ValueEnds(m_text[at], TPending::FieldValue)) return false;
            char c = 0;
            at += ReadCoded(m_text, at, c);
            if (c == ':') return true;
        }
        m_pending = TPending::Colon;
        return false;
    }

    // The value from `at`: the blanks and separators after a keyword stay shown (a form field's value
    // starts right after its "="), the rest up to the value's end is the range; a value that reaches the
    // end of the text stays open for the next block.
    bool Value(std::size_t& at, TPending value, TRange& range)
    {
        const std::size_t size = m_text.size();
        if (value != TPending::FormValue)
            while (at < size && (m_text[at] == ' ' || m_text[at] == ':' || m_text[at] == '=')) ++at;
        range.from = at;
        while (at < size && !ValueEnds(m_text[at], value)) ++at;
        range.to = at;
        if (at == size) m_pending = value;
        return true;
    }

    std::string_view m_text;
    std::string_view m_secret;
    TPending m_pending;
    TFieldJudge m_fields;
    bool m_openFieldOnly = false;
};

// Whether any of the eight bytes of a word is a control character (below 0x20, or 0x7F): the runs of shown
// bytes are passed a word at a time.
bool WordHasControl(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t del = word ^ (kOnes * 0x7F);
    return (below | ((del - kOnes) & ~del & kHighs)) != 0;
}

// Appends text[from, to) with its control characters treated as asked, up to `limit` characters.
void AppendShown(std::string& out, std::string_view text, std::size_t from, std::size_t to, TNetControlBytes controls,
    std::size_t limit)
{
    if (controls == TNetControlBytes::Keep) {
        if (from < to && out.size() < limit) out.append(text.substr(from, std::min(to - from, limit - out.size())));
        return;
    }
    const auto control = [](char c) { return static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F; };
    for (std::size_t i = from; i < to && out.size() < limit;) {
        if (control(text[i])) {
            if (controls == TNetControlBytes::Underscore) out.push_back('_');
            ++i;
            continue;
        }
        // A run of shown bytes goes in one piece.
        std::size_t end = i + 1;
        const std::size_t most = std::min(to, i + (limit - out.size()));
        for (std::uint64_t word = 0; end + sizeof word <= most; end += sizeof word) {
            std::memcpy(&word, text.data() + end, sizeof word);
            if (WordHasControl(word)) break;
        }
        while (end < most && !control(text[end])) ++end;
        out.append(text, i, end - i);
        i = end;
    }
}

// Where the last line of a text begins: after its last line end, 0 without one.
std::size_t LastLineStart(std::string_view text)
{
    if (text.empty()) return 0;
    const void* lf = ::memrchr(text.data(), '\n', text.size());
    const std::size_t from
        = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
    const void* cr = ::memrchr(text.data() + from, '\r', text.size() - from);
    return cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) + 1 : from;
}

// What the scan of a text does once its shown part is full.
enum class TAfterFull : std::uint8_t {
    ScanLastLine, // the last line is scanned for the state carried to the next block
    Stop, // nothing is carried: the scan ends there
};

// Appends to `out` the masked text of `text` from `shownFrom` on, at most `limit` characters; the bytes
// before it were shown with the previous block and are scanned again only for a keyword or a field name
// that the boundary cut. `filledAt`, when given, receives how far the scan had read when the shown part
// was full (npos if it never was).
void MaskText(std::string& out, std::string_view text, std::size_t shownFrom, TPending& pending,
    std::string_view secret, const TFieldJudge& fields, TNetControlBytes controls, std::size_t limit,
    std::size_t* filledAt = nullptr, TAfterFull afterFull = TAfterFull::ScanLastLine)
{
    // From here on `limit` is where the text ends in `out`.
    const std::size_t base = out.size();
    out.reserve(base + std::min(text.size() - shownFrom, limit));
    limit = limit >= std::string::npos - base ? std::string::npos : base + limit;
    // Once the shown part is full, only the last line can leave a secret open for the next block.
    const std::size_t lastLine = afterFull == TAfterFull::Stop ? text.size() : LastLineStart(text);
    TSecretScanner scanner(text, secret, pending, fields);
    std::size_t at = 0;
    std::size_t shown = shownFrom;
    TRange range;
    if (filledAt != nullptr) *filledAt = std::string::npos;
    while (true) {
        const bool full = out.size() >= limit;
        if (full && filledAt != nullptr && *filledAt == std::string::npos) *filledAt = std::max(at, shown);
        if (full && afterFull == TAfterFull::Stop) break;
        if (full) {
            scanner.JudgeOpenFieldOnly();
            if (at < lastLine) {
                scanner.SkipTo(at, lastLine);
                at = lastLine;
            }
        }
        // While the line is not full the scan goes by steps of the limit: the fields it passes are
        // judged only as long as they may be shown.
        const std::size_t from = std::max(at, shown);
        const std::size_t stop = full || text.size() - from <= limit ? text.size() : from + limit;
        if (!scanner.Next(at, range, stop)) {
            if (at >= text.size()) break;
            // Nothing secret before `at`: shown, and the scan goes on.
            AppendShown(out, text, shown, at, controls, limit);
            shown = std::max(shown, at);
            continue;
        }
        if (range.to <= range.from || range.to <= shown) continue;
        AppendShown(out, text, shown, std::max(range.from, shown), controls, limit);
        if (out.size() < limit) out.append(kMask);
        shown = range.to;
    }
    AppendShown(out, text, shown, text.size(), controls, limit);
    if (out.size() > limit) out.resize(limit);
    pending = scanner.Pending();
}

// How much of a large block's head is masked in place of the block, and how far the scan must have read
// past a full line for that head's mask to stand for the whole block's (it reads a keyword, a secret or a
// field name ahead of where it stands).
constexpr std::size_t kMaskHead = 1024;
constexpr std::size_t kMaskReadAhead = TNetSecretScan::kCarry + 64;

// The bytes carried from the block before and the block's, side by side in `joined`; the block where it
// lies when nothing is carried.
std::string_view WithCarried(const TNetSecretScan& scan, std::string_view bytes, std::string& joined)
{
    if (scan.carried == 0) return bytes;
    joined.reserve(scan.carried + bytes.size());
    joined.append(scan.tail.data(), scan.carried);
    joined.append(bytes);
    return joined;
}

// A large block is not copied whole for its monitor line: what it shows comes from its head, what it
// carries to the next block from its last line (no secret runs over a line end), and the lines between
// are neither copied nor scanned. `text` becomes the carried bytes, the head and the block's end from
// the byte before its last line; the mask of that text is the mask of the whole block as long as the
// shown part is full well before the end of the head (the scan of the head reads a keyword, a secret or
// a field name ahead of where it stands). False, with nothing changed, where that does not hold: the
// block is then masked whole. The fields a receiver judges are left to the whole scan (a request line
// between head and end names the page of the fields that follow).
bool CompactMask(TNetSecretScan& scan, std::string_view bytes, TNetControlBytes controls, std::size_t limit,
    std::string_view secret, const TFieldJudge& fields, std::string& text, std::string& out)
{
    const std::size_t base = out.size();
    constexpr std::size_t kHead = kMaskHead;
    if (scan.secretField || bytes.size() < 2 * kHead || limit > kHead / 4) return false;
    // The end kept reaches back over the last line and over what is carried to the next block.
    const std::size_t lastLine = LastLineStart(bytes);
    const std::size_t endFrom = std::min(lastLine, bytes.size() - TNetSecretScan::kCarry - 1);
    if (lastLine == 0 || endFrom < kHead + 2) return false;
    text.reserve(scan.carried + kHead + (bytes.size() - endFrom) + 1);
    text.append(scan.tail.data(), scan.carried);
    text.append(bytes.substr(0, kHead));
    text.append(bytes.substr(endFrom - 1));
    TPending pending = scan.pending;
    std::size_t filledAt = std::string::npos;
    MaskText(out, text, scan.carried, pending, secret, fields, controls, limit, &filledAt);
    if (filledAt == std::string::npos || filledAt + kMaskReadAhead > scan.carried + kHead) {
        text.clear();
        out.resize(base);
        return false;
    }
    scan.pending = pending;
    return true;
}

} // namespace

bool NetMayHoldSecrets(std::string_view text) { return MayHoldKeyword(text); }

std::string NetMaskSecrets(std::string_view text, std::string_view secret)
{
    // A secret sought is masked wherever it stands (from 3 characters on); without one, only a keyword
    // starts a masked range.
    if (secret.size() < 3 && !MayHoldKeyword(text)) return std::string(text);
    TPending pending = TPending::None;
    std::string out;
    MaskText(out, text, 0, pending, secret, TFieldJudge {}, TNetControlBytes::Keep, std::string::npos);
    return out;
}

std::string NetMonitorBytes(TNetSecretScan& scan, std::string_view bytes, TNetControlBytes controls, std::size_t limit,
    std::string_view secret, TBlockEnd end)
{
    TNetMonitorLine line;
    NetMonitorBytes(line, scan, bytes, controls, limit, secret, end);
    return std::move(line.text);
}

void NetMonitorBytes(TNetMonitorLine& line, TNetSecretScan& scan, std::string_view bytes, TNetControlBytes controls,
    std::size_t limit, std::string_view secret, TBlockEnd end)
{
    std::string& out = line.text;
    const std::size_t base = out.size();
    if (scan.shownInput) {
        const std::size_t shown = std::min(scan.shownInput(bytes), bytes.size());
        if (shown < bytes.size()) {
            // The shown part is masked as any block (the receiver's judgement set aside meanwhile).
            auto shownInput = std::exchange(scan.shownInput, nullptr);
            NetMonitorBytes(line, scan, bytes.substr(0, shown), controls, limit, secret);
            scan.shownInput = std::move(shownInput);
            // The next block starts afresh: no keyword or secret of this one is carried into it.
            scan.pending = TPending::None;
            scan.carried = 0;
            scan.tail.fill('\0');
            if (out.size() - base < limit) out.append(kMask);
            if (out.size() - base > limit) out.resize(base + limit);
            return;
        }
    }
    const char before = scan.carried > 0 ? scan.beforeTail : '\n';
    const TFieldJudge fields { &scan.secretField, &scan.target, before };
    std::string& joined = line.joined;
    joined.clear();
    if (scan.wholeMessages && end == TBlockEnd::Message) {
        // The end of a whole message: what its line shows is all that matters, and the next block starts
        // afresh. Without carried bytes the block is scanned where it lies, not copied; a line that has
        // no room left shows nothing of it and it is not scanned at all.
        std::string_view text = bytes;
        if (scan.carried > 0 && limit > 0) {
            // Carried bytes are joined to the block's head only (a page of 8 KB, a library item of 100 KB
            // after the head that carried them), as long as the line is full well before the head's end
            // (the scan reads a keyword, a secret or a field name ahead of where it stands); else to the
            // whole block.
            if (bytes.size() > kMaskHead && limit <= kMaskHead / 4) {
                (void)WithCarried(scan, bytes.substr(0, kMaskHead), joined);
                TPending pending = scan.pending;
                std::size_t filledAt = std::string::npos;
                MaskText(
                    out, joined, scan.carried, pending, secret, fields, controls, limit, &filledAt, TAfterFull::Stop);
                if (filledAt != std::string::npos && filledAt + kMaskReadAhead <= joined.size()) {
                    scan.pending = TPending::None;
                    scan.carried = 0;
                    return;
                }
                out.resize(base);
                joined.clear();
            }
            text = WithCarried(scan, bytes, joined);
        }
        if (limit > 0)
            MaskText(out, text, scan.carried, scan.pending, secret, fields, controls, limit, nullptr, TAfterFull::Stop);
        scan.pending = TPending::None;
        scan.carried = 0;
        return;
    }
    std::string_view text;
    if (CompactMask(scan, bytes, controls, limit, secret, fields, joined, out)) {
        text = joined;
    } else {
        // Without carried bytes the block is scanned where it lies.
        text = WithCarried(scan, bytes, joined);
        MaskText(out, text, scan.carried, scan.pending, secret, fields, controls, limit);
    }
    // The end of this block is carried to the next one, where a keyword or a field name it began may end.
    std::size_t keep = 0;
    if (scan.pending == TPending::None) {
        // The boundary may cut a keyword; a secret sought (as long as the carry); and the name of a form
        // field the receiver judges, which starts after the last field separator or line end.
        keep = std::min(text.size(), secret.size() >= 3 ? TNetSecretScan::kCarry : kKeywordCarry);
        if (scan.secretField) {
            const std::size_t separator = text.find_last_of("&?\r\n");
            const std::size_t field = separator == std::string::npos ? 0 : separator + 1;
            keep = std::max(keep, std::min(text.size() - field, TNetSecretScan::kCarry));
        }
    } else if (scan.pending == TPending::Colon) {
        // The colon may be a "%3A" that the boundary cut: its start is read again with the next block.
        const std::size_t size = text.size();
        if (size >= 1 && text[size - 1] == '%')
            keep = 1;
        else if (size >= 2 && text[size - 2] == '%' && HexValue(text[size - 1]) >= 0)
            keep = 2;
    }
    std::copy(text.end() - static_cast<std::ptrdiff_t>(keep), text.end(), scan.tail.begin());
    scan.carried = static_cast<std::uint16_t>(keep);
    scan.beforeTail = keep == text.size() ? before : text[text.size() - keep - 1];
}

// ---- the ring -------------------------------------------------------------------------------------------

TNetMonitor::TNetMonitor(TNod* owner)
    : m_owner(owner)
{
    Clear();
}

void TNetMonitor::Clear()
{
    m_next = 0;
    for (auto& entry : m_entries) entry = TEntry {};
}

void TNetMonitor::AddLine(TTraceKind kind, std::string_view text) { AddLine(kind, {}, text); }

void TNetMonitor::AddLine(std::uint8_t kind, std::string_view text)
{
    AddLine(static_cast<TTraceKind>(kind), {}, text);
}

void TNetMonitor::AddLine(TTraceKind kind, std::string_view prefix, std::string_view text)
{
    TEntry& entry = m_entries[m_next];
    entry.used = true;
    entry.kind = static_cast<std::uint8_t>(kind);
    entry.time = NowLocal();
    // The entry's text keeps its room from one round of the ring to the next.
    entry.text.assign(prefix.substr(0, kTextMax));
    entry.text.append(text.substr(0, kTextMax - entry.text.size()));
    m_next = (m_next + 1) % kLineCount;
}

std::size_t TNetMonitor::UsedCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const TEntry& e) { return e.used; }));
}

std::string_view TNetMonitor::KindLabel(std::uint8_t kind)
{
    switch (kind) {
    case 0:
        return "<Tx";
    case 1:
        return "Rx>";
    case 3:
        return "---";
    default:
        return "ERR";
    }
}

std::string TNetMonitor::EscapeText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char raw : text) {
        auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(raw) & 0x7F);
        if (c == 9)
            out += "\\t";
        else if (c == 10)
            out += "\\n";
        else if (c == 13)
            out += "\\r";
        else if (c >= 32)
            out.push_back(static_cast<char>(c));
        else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

void TNetMonitor::Export(TBuffer& buffer) const
{
    buffer.AddStr("KIND\tTIME\tDATA\r");
    for (std::size_t n = 0; n < kLineCount; ++n) {
        const TEntry& entry = m_entries[(m_next + n) % kLineCount];
        if (!entry.used) continue;
        std::string line(KindLabel(entry.kind));
        line += '\t';
        line += SecondsToText(entry.time, kDateTimeOfDay);
        line += '\t';
        line += EscapeText(entry.text);
        line += '\r';
        buffer.AddStr(line);
    }
}

std::string TNetMonitor::ExportText() const
{
    TBuffer buffer(4096, 4096);
    Export(buffer);
    return buffer.ToString();
}

namespace {

// Pictures of the resource store for the line kinds and the control characters the table shows as
// pictures; 0 where the store holds none yet (the writers then write nothing).
constexpr std::int32_t kKindPicture[4] = { 0, 0, 0, 0 };
constexpr std::uint8_t kKindColour[4] = { 2, 8, 5, 11 };

void WriteTableText(THTMLBuffer& html, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string run;
    auto flush = [&] {
        if (!run.empty()) html.Text(run);
        run.clear();
    };
    for (char raw : text) {
        auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(raw) & 0x7F);
        switch (c) {
        case 0:
            flush();
            html.Tag("<small>[NUL]</small>");
            break;
        case 2:
            flush();
            html.Tag("<small>[STX]</small>");
            break;
        case 3:
            flush();
            html.Tag("<small>[ETX]</small>");
            break;
        case 5:
            flush();
            html.Tag("<small>[ENQ]</small>");
            break;
        case 9:
            flush();
            html.Tag("<small>[TAB]</small>");
            break;
        case 10:
            flush();
            html.Tag("<small>[LF]</small>");
            break;
        case 13:
            flush();
            html.Tag("<small>[CR]</small>");
            break;
        case 27:
            flush();
            html.Tag("<small>[ESC]</small>");
            break;
        default:
            if (c >= 32)
                run.push_back(static_cast<char>(c));
            else {
                run += "\\x";
                run.push_back(kHex[c >> 4]);
                run.push_back(kHex[c & 0x0F]);
            }
        }
    }
    flush();
}

} // namespace

void TNetMonitor::WriteTable(THTMLPage& html, std::size_t count) const
{
    count = std::min(count, kLineCount);
    html.Tag("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">");
    std::size_t index = m_next;
    for (std::size_t n = 0; n < count; ++n) {
        index = index == 0 ? kLineCount - 1 : index - 1;
        const TEntry& entry = m_entries[index];
        if (!entry.used) continue;
        std::uint8_t kind = entry.kind <= 3 ? entry.kind : 2;
        html.Tag("<tr").Attr("style", "font-size:10;background-color:" + HTMLSkinColorText(kKindColour[kind])).Tag(">");
        html.Tag("<td>");
        if (kKindPicture[kind] != 0)
            html.WriteLibImageAlt(kKindPicture[kind], std::string(KindLabel(entry.kind)));
        else
            html.Text(KindLabel(entry.kind));
        html.Tag("</td><td>").Text(SecondsToText(entry.time, kDateTimeOfDay)).Tag("</td><td>");
        WriteTableText(html, entry.text);
        html.Tag("</td></tr>");
    }
    html.Tag("</table>");
}

void TNetMonitor::WritePage(THTMLPage& html)
{
    if (m_owner == nullptr) return;
    int command = html.BeginFormRead() ? html.ProcessPostedForm() : 0;
    switch (command) {
    case TMonitorCommand::Export: {
        html.Clear();
        std::string name = m_owner->GetName().substr(0, 30);
        html.SetAttachment(2, "NetMonitor_" + name, false, "Txt");
        TBuffer text(4096, 4096);
        Export(text);
        // A text file, not markup: its bytes go out as they are (the builder's raw append).
        html.AppendRequestBytes(text.View());
        return;
    }
    case TMonitorCommand::Clear:
        if (html.MayWrite(*m_owner)) Clear(); // clearing needs the right to write the owner
        break;
    case TMonitorCommand::ToggleAutoRefresh:
        m_autoRefresh = !m_autoRefresh;
        break;
    default:
        // The buttons a network adds to its monitor page (a modem's call test) are its own.
        if (auto* network = m_owner->As<TNodNet>(); network != nullptr && command != 0)
            (void)network->HandleAction(html, "", command);
        break;
    }
    html.Clear();
    if (m_autoRefresh) html.SetRefreshInterval(5);
    std::int32_t titleText = kTextMonitor;
    if (m_owner->As<TNodNet>() != nullptr)
        titleText = kTextMonitorOfNetwork;
    else if (m_owner->As<TNodConnexion>() != nullptr)
        titleText = kTextMonitorOfConnection;
    std::string title = IntlText(titleText) + " \"" + m_owner->GetCaption() + "\"";
    html.PageBegin(title, 0);
    html.ToolbarAddPost(0, IntlText(kTextExportMonitor), TMonitorCommand::Export);
    html.ToolbarAddPost(0, IntlText(kTextClearMonitor), TMonitorCommand::Clear);
    html.ToolbarAddPost(
        0, IntlText(kTextAutoRefresh) + (m_autoRefresh ? " (On)" : " (Off)"), TMonitorCommand::ToggleAutoRefresh);
    html.FormBeginPlain(title, m_owner, 0, html.PageMode());
    if (auto* network = m_owner->As<TNodNet>()) network->WriteMonitorExtras(html);
    WriteTable(html, kPageLines);
    html.PageEnd();
}
