/*
 * Turns the input into a graph: settings and a query first, then as many tracks with samples as
 * the remaining bytes give. TFuzzBytes hands the bytes out front to back, so changing the order or
 * width of the reads gives existing inputs another meaning. The control is checked after creation,
 * after each track and after rendering, whose output is read back from the HTML buffer.
 */
#include "entries/FuzzGraph.h"

#include "graph/Graph_CtrlHTML.h"
#include "html/HTMLBuffer.h"
#include "platform/os/Check.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reads the bytes in order; past the end every read gives zeros.
class TFuzzBytes {
public:
    explicit TFuzzBytes(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    { }
    std::uint8_t Byte() { return m_at < m_bytes.size() ? m_bytes[m_at++] : 0; }
    // Builds a value from its raw bytes in the machine's own order; on a little-endian one, 2C 01
    // read as int16_t is 300. Missing bytes count as zero, and a double may come out as NaN or
    // infinity.
    template <class T> T Value()
    {
        std::uint8_t raw[sizeof(T)] = {};
        for (std::uint8_t& b : raw) b = Byte();
        T value;
        std::memcpy(&value, raw, sizeof value);
        return value;
    }
    // The bytes up to a line feed (or the end).
    std::string Line()
    {
        std::string text;
        while (m_at < m_bytes.size() && m_bytes[m_at] != '\n' && text.size() < 4096)
            text.push_back(static_cast<char>(Byte()));
        // Steps over the line feed. After a line stopped at 4096 characters it drops the next
        // byte, whatever that is.
        if (m_at < m_bytes.size()) ++m_at;
        return text;
    }
    bool AtEnd() const { return m_at >= m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

} // namespace

void FuzzGraph(std::span<const std::uint8_t> bytes)
{
    TFuzzBytes in(bytes);
    TGraphSettings settings;
    const std::uint8_t flags = in.Byte();
    settings.legend = (flags & 1) != 0;
    settings.navigationBar = (flags & 2) != 0;
    // Signed, so that negative scales are asked for too: FF is -1.
    settings.defaultScale = static_cast<std::int8_t>(in.Byte());
    settings.width = in.Value<std::int16_t>();
    settings.height = in.Value<std::int16_t>();
    settings.fontSize = in.Byte();
    // The remainder keeps the sign of the value read, so the end time falls between 150000001 and
    // 349999999.
    settings.endTime = 250000000 + in.Value<std::int32_t>() % 100000000;
    settings.background = in.Line();
    const std::string query = in.Line();

    THTMLBuffer html;
    html.SetQuery(query);
    THTMLCtrlGrphHTML& graph = MakeGraph(html, nullptr, settings, "G");
    Check(graph.Width() >= kGraphSizeMin && graph.Width() <= kGraphSizeMax, "a width out of range");
    Check(graph.Height() >= kGraphSizeMin && graph.Height() <= kGraphSizeMax, "a height out of range");
    Check(graph.Scale() >= 0 && graph.Scale() <= kGraphScaleYear, "a scale out of range");
    Check(graph.Start() >= 0, "a window before the kernel's epoch");

    // Each round takes at least the kind byte, so the loop ends. A descriptor that the input cuts
    // short is completed with zeros and empty texts.
    while (!in.AtEnd()) {
        TGraphTrackDesc desc;
        desc.kind = static_cast<TGraphTrackKind>(in.Byte() % 6);
        desc.timeOffset = in.Value<std::int32_t>();
        desc.colour = in.Value<std::uint32_t>();
        desc.lineWidth = in.Byte();
        desc.maximum = in.Value<double>();
        desc.minimum = in.Value<double>();
        desc.value = in.Value<double>();
        desc.title = in.Line();
        desc.unit = in.Line();
        const std::int32_t before = graph.TrackCount();
        const bool added = graph.AddTrack(desc);
        Check(graph.TrackCount() <= kGraphTrackMax, "more than 20 tracks");
        if (!added) {
            Check(graph.TrackCount() == before, "a refused track was kept");
            continue;
        }
        // The track just added is the last one, counted here from 0, whereas GetPoint below counts
        // from 1.
        THCGTrace& track = graph.Track(graph.TrackCount() - 1);
        // One byte sets the limit in steps of eight: 3 allows 24 samples and 255 allows 2040,
        // unless the input ends sooner.
        const int samples = in.Byte();
        for (int i = 0; i < samples * 8 && !in.AtEnd(); ++i)
            (void)track.AddPoint(graph.Start() + in.Value<std::int32_t>() % 200000000, in.Value<double>());
        Check(track.PointCount() <= kGraphPointMax, "more than 17000 points");
        // Compares neighbours from the second point on, so a track with one point or none passes.
        // Step tracks are exempt from the order.
        for (std::int32_t n = 2; n <= track.PointCount(); ++n)
            Check(track.Step() || track.GetPoint(n - 1)->column <= track.GetPoint(n)->column,
                "the columns of an analog track went back");
    }
    graph.Render();
    const std::string page = html.ToString();
    Check(page.find("DrawFct();</script></Div>") != std::string::npos, "the graph's script was not closed");
}
