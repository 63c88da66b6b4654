#include "platform/vcl/qt/VclQt.h"

#include "platform/loop/EventLoop.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclPrinter.h"
#include "platform/vcl/VclStdCtrls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <span>
#include <unordered_map>
#include <vector>

namespace {

// What the program drags between its own controls: the drag itself is the program's drag state, the
// MIME data only marks the drag as ours.
constexpr const char* kDragMime = "application/x-dorvan-drag";
// Names of dropped files longer than this are left out (a cut name would name another file).
constexpr qsizetype kMaxDroppedName = 256;

// ---- texts: the model holds Windows-1252 bytes

constexpr char16_t kHigh[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
    0x203A, 0x0153, 0, 0x017E, 0x0178 };

QString FromModel(std::string_view windows1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(windows1252.size()));
    for (const char c : windows1252) {
        const auto byte = static_cast<unsigned char>(c);
        char16_t code = byte;
        if (byte >= 0x80 && byte < 0xA0) code = kHigh[byte - 0x80] != 0 ? kHigh[byte - 0x80] : u'?';
        out += QChar(code);
    }
    return out;
}

// A control's hint as its tip: none while switched off; lines end in LF, as Qt breaks them.
QString HintText(const TControl& control)
{
    if (!control.ShowHint()) return {};
    return FromModel(control.Hint()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string ToModel(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x80 || (code >= 0xA0 && code < 0x100)) {
            out += static_cast<char>(code);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == code) mapped = static_cast<char>(0x80 + i);
        out += mapped;
    }
    return out;
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QColor ToQColor(TColor color)
{
    return QColor(
        static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
}

// Whether two fonts are the same in what a model font says (family, size, weight, slant).
bool SameFont(const QFont& a, const QFont& b)
{
    return a.pointSize() == b.pointSize() && a.bold() == b.bold() && a.italic() == b.italic()
        && a.family() == b.family();
}

QFont ToQFont(const TFont& font)
{
    QFont out(FromModel(font.name));
    out.setPointSize(font.size > 0 ? font.size : 8);
    out.setBold(font.bold);
    out.setItalic(font.italic);
    return out;
}

QImage ToQImage(const TBitmap& bitmap, bool useTransparency)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor color = bitmap.Pixel(x, y);
            const int alpha = useTransparency && bitmap.transparent && color == bitmap.transparentColor ? 0 : 255;
            line[x] = qRgba(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF), alpha);
        }
    }
    return image;
}

// An image of a list, its masked-out pixels see-through.
QImage ToQImage(const TImageList& images, int index)
{
    const TBitmap& bitmap = images.Image(index);
    QImage image = ToQImage(bitmap, false);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (!images.Opaque(index, x, y)) line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

// A tree view: the lines that show from the model's top line down, each indented by its level, with the
// item's image and text, moved left by the model's sideways scroll.
void PaintTree(QPainter& painter, TTreeView& tree, const QRect& area)
{
    painter.fillRect(area, ToQColor(tree.Color()));
    painter.setFont(ToQFont(tree.Font()));
    const TImageList* images = tree.Images();
    const QFontMetrics metrics(painter.font());
    const std::vector<TTreeNode*> shown = tree.ShownItems();
    const int shift = tree.ScrollLeft();
    int y = 0;
    for (std::size_t line = static_cast<std::size_t>(tree.TopIndex()); line < shown.size(); ++line) {
        if (y > area.bottom()) break;
        TTreeNode* item = shown[line];
        const int x = 2 + item->Level() * TTreeView::kIndent - shift;
        if (item->Count() > 0) {
            painter.setPen(QColor(128, 128, 128));
            const int mid = y + TTreeView::kLineHeight / 2;
            painter.drawRect(x, mid - 4, 8, 8);
            painter.drawLine(x + 2, mid, x + 6, mid);
            if (!item->Expanded()) painter.drawLine(x + 4, mid - 2, x + 4, mid + 2);
        }
        const int image = images != nullptr ? tree.ImageOf(*item) : -1;
        if (image >= 0 && image < images->Count())
            painter.drawImage(
                QPoint(x + 12, y + (TTreeView::kLineHeight - images->Height()) / 2), ToQImage(*images, image));
        const QString text = FromModel(item->Text());
        const QRect textRect(
            tree.ItemTextLeft(*item) - shift, y, metrics.horizontalAdvance(text) + 4, TTreeView::kLineHeight);
        if (item == tree.Selected()) {
            painter.fillRect(textRect, QColor(0, 120, 215));
            painter.setPen(Qt::white);
        } else {
            painter.setPen(Qt::black);
        }
        painter.drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        y += TTreeView::kLineHeight;
    }
}

// ---- the canvas: drawing operations of owner-drawn controls, rendered by QPainter

QPen ToQPen(const TCanvasOp& op)
{
    QPen pen(ToQColor(op.penColor));
    pen.setWidth(op.penWidth);
    switch (op.penStyle) {
    case TPenStyle::Solid:
        pen.setStyle(Qt::SolidLine);
        break;
    case TPenStyle::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case TPenStyle::Dot:
        pen.setStyle(Qt::DotLine);
        break;
    }
    // Square caps end a line on its last pixel, as the system's pens do.
    pen.setCapStyle(Qt::SquareCap);
    if (op.penMode == TPenMode::Not) pen.setColor(Qt::white); // inverted by the raster operation
    return pen;
}

void RenderOps(QPainter& painter, const std::vector<TCanvasOp>& ops, const std::vector<TPoint>& points);

// An off-screen canvas made into a picture, then the part asked for copied.
void RenderCopy(QPainter& painter, const TCanvasOp& op)
{
    const TCanvasImage& source = *op.image;
    if (source.width <= 0 || source.height <= 0) return;
    QImage image(source.width, source.height, QImage::Format_RGB32);
    image.fill(ToQColor(source.background));
    {
        QPainter inner(&image);
        RenderOps(inner, source.ops, source.points);
    }
    const QRect from(op.source.left, op.source.top, op.source.Width(), op.source.Height());
    painter.drawImage(QRect(op.rect.left, op.rect.top, op.rect.Width(), op.rect.Height()), image, from);
}

void RenderOps(QPainter& painter, const std::vector<TCanvasOp>& ops, const std::vector<TPoint>& points)
{
    QPolygon polygon;
    for (const TCanvasOp& op : ops) {
        const QRect rect(op.rect.left, op.rect.top, op.rect.Width(), op.rect.Height());
        // Only text needs the font: a curve's operations make no font of their own.
        if (op.kind == TCanvasOpKind::TextOut || op.kind == TCanvasOpKind::TextRect) painter.setFont(ToQFont(op.font));
        painter.setCompositionMode(op.penMode == TPenMode::Not ? QPainter::RasterOp_SourceXorDestination
                                                               : QPainter::CompositionMode_SourceOver);
        switch (op.kind) {
        case TCanvasOpKind::FillRect:
            painter.fillRect(rect, ToQColor(op.brushColor));
            break;
        case TCanvasOpKind::FrameRect:
            painter.setPen(ToQColor(op.brushColor));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
            break;
        case TCanvasOpKind::TextOut: {
            const QFontMetrics metrics(painter.font());
            const QString text = FromModel(op.text);
            if (!op.brushClear)
                painter.fillRect(QRect(op.at.x, op.at.y, metrics.horizontalAdvance(text), metrics.height()),
                    ToQColor(op.brushColor));
            painter.setPen(ToQColor(op.font.color));
            painter.drawText(QPoint(op.at.x, op.at.y + metrics.ascent()), text);
            break;
        }
        case TCanvasOpKind::TextRect:
            painter.save();
            painter.setClipRect(rect, Qt::IntersectClip);
            painter.setPen(ToQColor(op.font.color));
            painter.drawText(QPoint(op.at.x, op.at.y + QFontMetrics(painter.font()).ascent()), FromModel(op.text));
            painter.restore();
            break;
        case TCanvasOpKind::DrawEdge: {
            const bool raised = op.edge == TEdge::RaisedOuter || op.edge == TEdge::RaisedInner;
            const QColor light = raised ? QColor(255, 255, 255) : QColor(128, 128, 128);
            const QColor dark = raised ? QColor(128, 128, 128) : QColor(255, 255, 255);
            const QRect r = rect.adjusted(0, 0, -1, -1);
            painter.setPen(light);
            if (op.sides & kSideLeft) painter.drawLine(r.topLeft(), r.bottomLeft());
            if (op.sides & kSideTop) painter.drawLine(r.topLeft(), r.topRight());
            painter.setPen(dark);
            if (op.sides & kSideRight) painter.drawLine(r.topRight(), r.bottomRight());
            if (op.sides & kSideBottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
            break;
        }
        case TCanvasOpKind::DrawCheckBox: {
            const QRect box = rect.adjusted(1, 1, -2, -2);
            painter.fillRect(box, op.enabled ? Qt::white : QColor(240, 240, 240));
            painter.setPen(QColor(64, 64, 64));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            if (op.checked) {
                painter.drawLine(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2);
                painter.drawLine(box.center().x(), box.bottom() - 2, box.right() - 2, box.top() + 2);
            }
            break;
        }
        case TCanvasOpKind::Line:
            painter.setPen(ToQPen(op));
            painter.drawLine(op.rect.left, op.rect.top, op.rect.right, op.rect.bottom);
            break;
        case TCanvasOpKind::Polyline: {
            if (op.first + static_cast<std::size_t>(op.count) > points.size()) break;
            painter.setPen(ToQPen(op));
            // One polygon reused for every polyline of the paint: no allocation once it is large enough.
            polygon.resize(static_cast<int>(op.count));
            for (std::uint32_t i = 0; i < op.count; ++i)
                polygon[static_cast<int>(i)] = QPoint(points[op.first + i].x, points[op.first + i].y);
            painter.drawPolyline(polygon);
            break;
        }
        case TCanvasOpKind::Ellipse:
            painter.setPen(ToQPen(op));
            painter.setBrush(op.brushClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(op.brushColor)));
            painter.drawEllipse(rect.adjusted(0, 0, -1, -1));
            painter.setBrush(Qt::NoBrush);
            break;
        case TCanvasOpKind::Clip:
            if (op.rect.Width() <= 0 || op.rect.Height() <= 0)
                painter.setClipping(false);
            else
                painter.setClipRect(rect);
            break;
        case TCanvasOpKind::StretchDraw:
            if (op.picture && !op.picture->Empty()) painter.drawImage(rect, ToQImage(*op.picture, false));
            break;
        case TCanvasOpKind::CopyRect:
            RenderCopy(painter, op);
            break;
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipping(false);
}

// A canvas as it shows: its paint, then its inverting overlay.
void RenderCanvas(QPainter& painter, const TCanvas& canvas)
{
    RenderOps(painter, canvas.Ops(), canvas.Points());
    RenderOps(painter, canvas.Overlay(), canvas.Points());
}

// ---- the tab row of a page control and the pictures of buttons

// The tab row is a widget of the page control's own widget, not a control of the model: found by name.
constexpr char kTabBarName[] = "DorvanTabRow";

QTabBar* TabBarOf(QWidget& widget)
{
    return widget.findChild<QTabBar*>(QLatin1String(kTabBarName), Qt::FindDirectChildrenOnly);
}

// The tabs of the pages whose tab shows, the active one current, across the top of the control.
void SyncTabs(TPageControl& pages, QWidget& widget)
{
    QTabBar* tabs = TabBarOf(widget);
    if (tabs == nullptr) return;
    const QSignalBlocker quiet(tabs); // the model sets the tabs: nothing goes back to it
    const std::vector<TTabSheet*> shown = pages.TabPages();
    const int count = static_cast<int>(shown.size());
    while (tabs->count() > count) tabs->removeTab(tabs->count() - 1);
    int current = -1;
    for (int i = 0; i < count; ++i) {
        const QString text = FromModel(shown[static_cast<std::size_t>(i)]->Text());
        if (i < tabs->count())
            tabs->setTabText(i, text);
        else
            tabs->addTab(text);
        tabs->setTabData(i, shown[static_cast<std::size_t>(i)]->PageIndex());
        if (shown[static_cast<std::size_t>(i)] == pages.ActivePage()) current = i;
    }
    if (current >= 0) tabs->setCurrentIndex(current);
    tabs->setFont(ToQFont(pages.Font()));
    tabs->setGeometry(0, 0, pages.Width(), pages.TabRowHeight());
    tabs->setVisible(pages.TabRowHeight() > 0);
    tabs->setEnabled(pages.Enabled());
    tabs->raise();
}

// The glyph of a speed or bit button as the button's icon, its transparent colour see-through; a
// tool button without caption shows the picture alone. A speed button with an image of its list shows
// that image alone, its caption serving as the tip when it has no hint of its own.
void SyncGlyph(TControl& control, QWidget& widget)
{
    const TBitmap* glyph = nullptr;
    auto* speed = dynamic_cast<TSpeedButton*>(&control);
    if (speed != nullptr && speed->ShowsListImage()) {
        auto* tool = dynamic_cast<QToolButton*>(&widget);
        if (tool == nullptr) return;
        const TImageList& images = *speed->Images();
        tool->setIcon(QIcon(QPixmap::fromImage(ToQImage(images, speed->ImageIndex()))));
        tool->setIconSize(QSize(images.Width(), images.Height()));
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
        if (tool->toolTip().isEmpty()) tool->setToolTip(FromModel(control.Text()));
        return;
    }
    if (speed != nullptr)
        glyph = &speed->Glyph();
    else if (auto* button = dynamic_cast<TButton*>(&control))
        glyph = &button->Glyph();
    auto* qbutton = dynamic_cast<QAbstractButton*>(&widget);
    if (glyph == nullptr || qbutton == nullptr) return;
    if (glyph->Empty()) {
        qbutton->setIcon(QIcon());
    } else {
        qbutton->setIcon(QIcon(QPixmap::fromImage(ToQImage(*glyph, true))));
        qbutton->setIconSize(QSize(glyph->Width(), glyph->Height()));
    }
    if (auto* tool = dynamic_cast<QToolButton*>(&widget)) {
        Qt::ToolButtonStyle style = Qt::ToolButtonTextBesideIcon;
        if (glyph->Empty())
            style = Qt::ToolButtonTextOnly;
        else if (control.Text().empty())
            style = Qt::ToolButtonIconOnly;
        tool->setToolButtonStyle(style);
    }
}

class TQtBackend;
void DeliverTo(TQtBackend& backend, const std::function<void()>& event);

// Spin edits are mirrored into spin boxes; the operator's value goes back through UserSetValue.
QWidget* CreateSpinBox(TQtBackend& backend, TSpinEdit& spin, QWidget* parent)
{
    auto* widget = new QSpinBox(parent);
    widget->setRange(-2147483647, 2147483647);
    QObject::connect(widget, &QSpinBox::valueChanged, [&backend, &spin](int value) {
        if (value != spin.Value()) DeliverTo(backend, [&spin, value] { spin.UserSetValue(value); });
    });
    return widget;
}

void SyncSpinBox(TSpinEdit& spin, QSpinBox& box)
{
    const QSignalBlocker quiet(&box);
    if (spin.MaxValue() > spin.MinValue())
        box.setRange(spin.MinValue(), spin.MaxValue());
    else
        box.setRange(-2147483647, 2147483647);
    box.setSingleStep(spin.Increment() > 0 ? spin.Increment() : 1);
    box.setValue(spin.Value());
}

// What every mirrored widget reports back: the model control it shows and the backend.
struct TMirror {
    TControl* control = nullptr;
    TQtBackend* backend = nullptr;
};

// A widget that forwards the operator's mouse and the window's close button to the model, and paints
// what the control draws. One class serves panels, forms, pictures, lists and grids.
class TModelWidget : public QWidget {
public:
    TModelWidget(TMirror mirror, QWidget* parent)
        : QWidget(parent)
        , m_mirror(mirror)
    {
        setMouseTracking(true);
        setAcceptDrops(true);
    }
    // Set while the model resizes the widget, so that the resize is not reported back.
    bool applying = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TMirror m_mirror;
    QPoint m_pressedAt { -1, -1 };
};

// A speed button that may also start a drag (the class palette's buttons).
class TModelToolButton : public QToolButton {
public:
    TModelToolButton(TMirror mirror, QWidget* parent)
        : QToolButton(parent)
        , m_mirror(mirror)
    { }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TMirror m_mirror;
    QPoint m_pressedAt { -1, -1 };
};

// A group box whose title has a font of its own: the font of the box is what its children inherit, and a bold
// title would make every child bold (each child then setting its own font again, which costs a combo box its
// whole drop-down list).
class TModelGroupBox : public QGroupBox {
public:
    explicit TModelGroupBox(QWidget* parent)
        : QGroupBox(parent)
    { }
    const QFont& TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont& font)
    {
        m_titleFont = font;
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        painter.setFont(m_titleFont);
        option.fontMetrics = QFontMetrics(m_titleFont);
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }

private:
    QFont m_titleFont;
};

// A tree view: its lines are painted on the viewport of a scroll area, whose bars show when the shown
// items are taller or wider than the view. The bars (dragged, clicked or turned by the wheel) scroll the
// model's view; the model's offsets, which move when the keys keep the selection in view, set the bars.
class TModelTree : public QAbstractScrollArea {
public:
    TModelTree(TMirror mirror, QWidget* parent)
        : QAbstractScrollArea(parent)
        , m_mirror(mirror)
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        viewport()->setMouseTracking(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The bars from the model: ranges, pages and positions, until showing or hiding a bar no longer
    // changes the view.
    void SyncScroll();
    // The model changed: the view is drawn again, and the bars follow once the pass's changes are made
    // (measuring every line at each item a filling tree adds would cost as many lines each time).
    void ModelChanged()
    {
        viewport()->update();
        if (m_syncPending) return;
        m_syncPending = true;
        QTimer::singleShot(0, this, [this] {
            m_syncPending = false;
            SyncScroll();
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    [[nodiscard]] TTreeView& Tree() const { return *static_cast<TTreeView*>(m_mirror.control); }
    TMirror m_mirror;
    QPoint m_pressedAt { -1, -1 };
    bool m_syncing = false;
    bool m_syncPending = false;
};

class TModelLabel : public QLabel {
public:
    TModelLabel(TMirror mirror, QWidget* parent)
        : QLabel(parent)
        , m_mirror(mirror)
    {
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TMirror m_mirror;
};

// ---- Qt's main context in the loop's one wait
//
// On Linux, Qt's dispatcher of the main thread is normally a GLib main context (the default one):
// its sources are Qt's posted events, timers and socket notifiers, the window system's events, and
// the wake-up descriptor that other threads (the X connection's reader) write to. GLib lets another
// loop iterate a context by its parts (prepare, query, poll, check, dispatch), so the program's own
// epoll wait does the poll: the context's descriptors are watches of the loop, its timeout bounds the
// loop's wait, and a tick in which Qt has nothing to do costs Qt a few checks instead of a pass of its
// dispatcher, a poll of its own and a timer restarted. The functions are GLib's stable C interface,
// looked up in the process (Qt loaded GLib); without them, or when Qt's dispatcher is not GLib's,
// Qt waits in its own loop as it always did.

// GLib's GPollFD on Linux; its event bits are poll(2)'s.
struct TGPollFd {
    int fd = -1;
    unsigned short events = 0;
    unsigned short revents = 0;
};

struct TGlibContextApi {
    void* (*contextDefault)() = nullptr;
    int (*acquire)(void* context) = nullptr;
    void (*release)(void* context) = nullptr;
    int (*prepare)(void* context, int* priority) = nullptr;
    int (*query)(void* context, int maxPriority, int* timeout, TGPollFd* fds, int count) = nullptr;
    int (*check)(void* context, int maxPriority, TGPollFd* fds, int count) = nullptr;
    void (*dispatch)(void* context) = nullptr;

    bool Load()
    {
        const auto find = [](const char* name) { return ::dlsym(RTLD_DEFAULT, name); };
        contextDefault = reinterpret_cast<decltype(contextDefault)>(find("g_main_context_default"));
        acquire = reinterpret_cast<decltype(acquire)>(find("g_main_context_acquire"));
        release = reinterpret_cast<decltype(release)>(find("g_main_context_release"));
        prepare = reinterpret_cast<decltype(prepare)>(find("g_main_context_prepare"));
        query = reinterpret_cast<decltype(query)>(find("g_main_context_query"));
        check = reinterpret_cast<decltype(check)>(find("g_main_context_check"));
        dispatch = reinterpret_cast<decltype(dispatch)>(find("g_main_context_dispatch"));
        return contextDefault && acquire && release && prepare && query && check && dispatch;
    }
};

// Iterates the context inside the loop's passes it is given to, by rounds: a round prepares the context,
// asks it for its descriptors and its timeout (before the wait), then checks and dispatches it (after).
// A pass needs no round when nothing can have changed for Qt since the last one: none of the context's
// descriptors is ready (Qt's posted events and the window system's wake it through them), its timeout
// has not run out, and the program has not called Qt (which may start a timer of Qt's own without a
// wake-up). An idle tick then costs Qt nothing at all.
//
// Rounds nest (a modal form's pass runs inside a Qt event dispatched by an outer one): each keeps its
// query on a stack, and the context, acquired for a round, is released after its dispatch whatever
// happens there.
class TGlibWaitSharer final : public TWaitSharer {
public:
    TGlibWaitSharer(TEventLoop& loop, const TGlibContextApi& api)
        : m_loop(loop)
        , m_api(api)
        , m_context(api.contextDefault())
    { }
    ~TGlibWaitSharer() override
    {
        for (const auto& [fd, watch] : m_watches) m_loop.RemoveWatch(watch.id);
    }
    TGlibWaitSharer(const TGlibWaitSharer&) = delete;
    TGlibWaitSharer& operator=(const TGlibWaitSharer&) = delete;

    // The program called Qt: the next pass asks the context again.
    void Touch() { m_touched = true; }

    // Whether anything of the context is ready now (a Qt event posted, a Qt timer due), without
    // dispatching it: used once, to learn that this context is the one Qt's dispatcher serves.
    [[nodiscard]] bool ReadyNow()
    {
        TPass pass;
        if (!OpenRound(pass)) return false;
        CloseRound(pass, {});
        return pass.readyNow;
    }

    int BeforeWait() override
    {
        // The passes' queries are kept for the next passes of their depth: a round allocates nothing.
        if (m_depth == m_passes.size()) m_passes.emplace_back();
        TPass& pass = m_passes[m_depth++];
        pass.round = false;
        if (RoundDue()) {
            if (!OpenRound(pass)) return -1; // another thread iterates it: nothing of it to wait for here
            return pass.readyNow ? 0 : pass.timeout;
        }
        if (!m_deadline) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - TSteady::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
    }

    void AfterWait(std::span<const TReadyWatch> ready) override
    {
        // The pass's query is done with once checked: a pass nested in the dispatch may take its place.
        TPass& pass = m_passes[--m_depth];
        if (!pass.round) {
            // Something for Qt came during the wait: a round that does not wait.
            const bool descriptorReady = std::any_of(ready.begin(), ready.end(),
                [this](const TReadyWatch& entry) { return m_fdOfWatch.count(entry.first) != 0; });
            if (!descriptorReady && !RoundDue()) return;
            if (!OpenRound(pass)) return;
        }
        CloseRound(pass, ready);
    }

    // While Qt iterates the context in a loop of its own, the context's descriptors are left out of the
    // loop's wait (they would wake the loop, through its descriptor, for what Qt takes itself); the next
    // shared wait watches them again.
    void Suspend()
    {
        for (const auto& [fd, watch] : m_watches) m_loop.SetWatchEvents(watch.id, 0);
        m_watched.clear();
        m_touched = true;
    }

private:
    using TSteady = std::chrono::steady_clock;
    struct TPass {
        bool round = false; // the context is acquired, prepared and queried for this pass
        bool readyNow = false;
        int priority = 0;
        int timeout = -1;
        TSteady::time_point queried;
        std::vector<TGPollFd> fds;
    };
    struct TFdWatch {
        TWatchId id = 0;
        bool wanted = false;
    };

    [[nodiscard]] bool RoundDue() const { return m_touched || (m_deadline && TSteady::now() >= *m_deadline); }

    bool OpenRound(TPass& pass)
    {
        if (!m_api.acquire(m_context)) return false;
        pass.round = true;
        m_touched = false;
        pass.readyNow = m_api.prepare(m_context, &pass.priority) != 0;
        pass.fds.resize(std::max<std::size_t>(pass.fds.capacity(), 8));
        for (;;) {
            const int count = m_api.query(
                m_context, pass.priority, &pass.timeout, pass.fds.data(), static_cast<int>(pass.fds.size()));
            if (count <= static_cast<int>(pass.fds.size())) {
                pass.fds.resize(static_cast<std::size_t>(std::max(count, 0)));
                break;
            }
            pass.fds.resize(static_cast<std::size_t>(count));
        }
        pass.queried = TSteady::now();
        Watch(pass.fds);
        return true;
    }

    void CloseRound(TPass& pass, std::span<const TReadyWatch> ready)
    {
        pass.round = false;
        struct TRelease {
            const TGlibContextApi& api;
            void* context;
            ~TRelease() { api.release(context); }
        } release { m_api, m_context };
        for (TGPollFd& fd : pass.fds) fd.revents = 0;
        for (const auto& [id, revents] : ready) {
            const auto found = m_fdOfWatch.find(id);
            if (found == m_fdOfWatch.end()) continue;
            for (TGPollFd& fd : pass.fds)
                if (fd.fd == found->second)
                    fd.revents = static_cast<unsigned short>(
                        static_cast<unsigned short>(revents) & (fd.events | POLLERR | POLLHUP | POLLNVAL));
        }
        m_deadline.reset();
        if (pass.timeout >= 0) m_deadline = pass.queried + std::chrono::milliseconds(pass.timeout);
        if (!m_api.check(m_context, pass.priority, pass.fds.data(), static_cast<int>(pass.fds.size()))) return;
        // Qt's handlers run here, and may start timers of Qt's own: the next pass asks again.
        m_touched = true;
        m_api.dispatch(m_context);
    }

    // The context's descriptors become watches of the loop (one per descriptor, with the events that
    // all its entries ask for); their readiness is read in AfterWait, so their handlers do nothing.
    void Watch(const std::vector<TGPollFd>& fds)
    {
        const auto same = [](const TGPollFd& a, const TGPollFd& b) { return a.fd == b.fd && a.events == b.events; };
        if (std::equal(fds.begin(), fds.end(), m_watched.begin(), m_watched.end(), same)) return;
        m_watched = fds;
        for (auto& [fd, watch] : m_watches) watch.wanted = false;
        std::map<int, TPollEvents> wanted;
        for (const TGPollFd& fd : fds)
            if (fd.fd >= 0 && fd.fd != m_loop.PollDescriptor())
                wanted[fd.fd] = static_cast<TPollEvents>(wanted[fd.fd] | fd.events);
        for (const auto& [fd, events] : wanted) {
            const auto found = m_watches.find(fd);
            if (found != m_watches.end() && m_loop.HasWatch(found->second.id)) {
                m_loop.SetWatchEvents(found->second.id, events);
                found->second.wanted = true;
                continue;
            }
            if (found != m_watches.end()) m_fdOfWatch.erase(found->second.id);
            const TWatchId id = m_loop.AddWatch(fd, events, [](TPollEvents) {});
            m_watches[fd] = TFdWatch { id, true };
            m_fdOfWatch[id] = fd;
        }
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->second.wanted) {
                ++it;
                continue;
            }
            m_loop.RemoveWatch(it->second.id);
            m_fdOfWatch.erase(it->second.id);
            it = m_watches.erase(it);
        }
    }

    TEventLoop& m_loop;
    TGlibContextApi m_api;
    void* m_context = nullptr;
    bool m_touched = true;
    std::optional<TSteady::time_point> m_deadline; // when the context's timeout runs out; none without
    std::vector<TPass> m_passes;
    std::size_t m_depth = 0; // passes between their wait and their dispatch
    std::vector<TGPollFd> m_watched; // the query the watches were last made for
    std::map<int, TFdWatch> m_watches;
    std::unordered_map<TWatchId, int> m_fdOfWatch;
};

class TQtBackend final : public TVclBackend {
public:
    // guest: the program already runs Qt (a control inside its host): its application object is used and its
    // loop does the waiting, running this loop's passes itself.
    explicit TQtBackend(TEventLoop& loop, bool guest = false);
    ~TQtBackend() override;

    [[nodiscard]] bool HasDisplay() const override { return true; }
    TModalResult MessageBox(const TMessageBoxRequest& request) override;
    TModalResult ShowModal(TCustomForm& form) override;
    bool ExecuteFileDialog(TFileDialogRequest& request) override;
    bool SelectFolder(const TFolderRequest& request, std::string& folder) override;
    TMenuItem* PopupMenu(TPopupMenu& menu, TPoint at) override;
    bool ExecuteColorDialog(TColor& color) override;
    bool PrintForm(TCustomForm& form, const TPrintRequest& request, std::string& error) override;
    void SetScreenCursor(int cursor) override;
    [[nodiscard]] TPoint ClientToScreen(TControl& control, TPoint at) override;
    [[nodiscard]] bool SetMousePos(TPoint screen) override;
    void ControlChanged(TControl& control, TControlChange what) override;
    void ControlDestroyed(TControl& control) override;
    void Beep() override
    {
        Touch();
        QApplication::beep();
    }
    [[nodiscard]] TShiftState ShiftState() const override;
    [[nodiscard]] TSize ScreenSize() const override;
    [[nodiscard]] TSize TextExtent(const TFont& font, std::string_view text) const override;
    int RunOnce(TEventLoop& loop, int maxWaitMs) override;

    // An operator event, run by the application so that an exception reaches its box.
    void Deliver(const std::function<void()>& event);
    QWidget* WidgetOf(TControl& control) const;
    void UserResized(TControl& control, QSize size);
    // The operator chose a tab: the model may refuse the change, and the tabs show its active page.
    void TabChosen(TPageControl& pages, int tab);
    // The operator moved the pressed mouse far enough from where it was pressed on a control: when the
    // control starts a drag there, it runs (execute) or its data is kept for a test to drop.
    bool BeginDrag(TControl& control, QPoint at, QWidget& source, bool execute);
    [[nodiscard]] QMimeData* KeptDrag() const { return m_keptDrag.get(); }
    bool ClipboardPut(const std::string& mimeType, std::string_view bytes) override;
    bool ClipboardTake(const std::string& mimeType, bool& found, std::string& bytes) override;

    // Around a loop of Qt's own (a modal box, a file dialog, a popup menu, a drag): while Qt waits there,
    // the loop's descriptor and its next timer wake Qt, which then runs the loop's pass.
    class TQtOwnLoop {
    public:
        explicit TQtOwnLoop(TQtBackend& backend);
        ~TQtOwnLoop();
        TQtOwnLoop(const TQtOwnLoop&) = delete;
        TQtOwnLoop& operator=(const TQtOwnLoop&) = delete;

    private:
        TQtBackend& m_backend;
    };

    // The program calls Qt (which may start a timer of Qt's own): the shared wait asks Qt again.
    void Touch()
    {
        if (m_sharer) m_sharer->Touch();
    }

private:
    // Whether Qt may be waiting in a loop of its own, so that the loop has to wake it: always without
    // the shared wait, inside loops of Qt's own with it.
    [[nodiscard]] bool QtWaits() const { return !m_sharer || m_qtOwnLoops > 0; }
    void ShareWait(const TGlibContextApi& api);
    // Runs the loop's pass when something is ready and arms the wake-up for its next timer.
    void Pump();
    enum class TWakeCheck : std::uint8_t {
        Messages,
        MessagesAndDescriptors,
    };
    void ArmWake(TWakeCheck check = TWakeCheck::Messages);
    QWidget* Ensure(TControl& control);
    // The widget a control's widget belongs in: its model parent's, the program's widget for the hosted form,
    // none for another form.
    QWidget* ParentWidget(TControl& control);
    QWidget* Create(TControl& control, QWidget* parent);
    void Sync(TControl& control, QWidget& widget, TControlChange what);
    void SyncTree(TControl& control);
    // The Style of the children whose font or palette is inherited, after their parent's changed.
    void SyncInheritedStyle(TWinControl& parent);

    TEventLoop& m_loop;
    // The command line QApplication is given: it keeps references to both for its whole life.
    int m_argc = 1;
    char m_program[11] = "DorvanTool";
    char* m_argv[2] = { m_program, nullptr };
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_wake;
    std::int64_t m_wakeDue = 0; // the loop clock's time the wake timer was last started for
    std::unique_ptr<TGlibWaitSharer> m_sharer; // Qt's main context in the loop's wait, when it can be
    int m_qtOwnLoops = 0;
    std::map<TControl*, QPointer<QWidget>> m_widgets;
    int m_pumpDepth = 0;
    std::unique_ptr<QMimeData> m_keptDrag;
    mutable std::optional<QFontMetrics> m_metrics; // of the font last measured in
    mutable TFont m_metricsFont;

public:
    // The form shown inside a widget of the program (see QtHostForm).
    TCustomForm* hostedForm = nullptr;
    QPointer<QWidget> hostWidget;
};

TQtBackend::TQtBackend(TEventLoop& loop, bool guest)
    : m_loop(loop)
{
    if (!guest) {
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    m_notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(loop.PollDescriptor()), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Pump(); });
    m_wake = std::make_unique<QTimer>();
    m_wake->setSingleShot(true);
    m_wake->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_wake.get(), &QTimer::timeout, [this] { Pump(); });
    if (guest) return;
    if (TGlibContextApi api; api.Load()) ShareWait(api);
}

void TQtBackend::ShareWait(const TGlibContextApi& api)
{
    // The default context is Qt's only when an event Qt has posted makes it ready (and dispatching it
    // there delivers the event); otherwise Qt's dispatcher is another one and keeps its own wait.
    auto sharer = std::make_unique<TGlibWaitSharer>(m_loop, api);
    QCoreApplication::sendPostedEvents();
    bool delivered = false;
    QTimer::singleShot(0, [&delivered] { delivered = true; });
    const bool ready = sharer->ReadyNow();
    if (!ready || !delivered) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    m_sharer = std::move(sharer);
    m_notifier->setEnabled(false);
}

TQtBackend::TQtOwnLoop::TQtOwnLoop(TQtBackend& backend)
    : m_backend(backend)
{
    if (m_backend.m_qtOwnLoops++ == 0 && m_backend.m_sharer) {
        m_backend.m_sharer->Suspend();
        m_backend.m_notifier->setEnabled(true);
    }
    m_backend.ArmWake(TWakeCheck::MessagesAndDescriptors);
}

TQtBackend::TQtOwnLoop::~TQtOwnLoop()
{
    m_backend.Touch();
    if (--m_backend.m_qtOwnLoops > 0 || !m_backend.m_sharer) return;
    m_backend.m_notifier->setEnabled(false);
    m_backend.m_wake->stop();
}

TQtBackend::~TQtBackend()
{
    for (auto& [control, widget] : m_widgets)
        if (widget && widget->parentWidget() == nullptr) delete widget.data();
    m_widgets.clear();
    m_sharer.reset();
    m_wake.reset();
    m_notifier.reset();
    m_app.reset();
}

void TQtBackend::Pump()
{
    // A handler of the pass may open a modal box, whose own Qt loop pumps again: the loop allows
    // nested passes, as the application's ProcessMessages does.
    ++m_pumpDepth;
    try {
        (void)m_loop.RunOnce(0);
    } catch (...) {
        --m_pumpDepth;
        ArmWake();
        throw;
    }
    --m_pumpDepth;
    ArmWake();
}

void TQtBackend::ArmWake(TWakeCheck check)
{
    if (!QtWaits()) return; // the loop's own wait serves Qt too
    // A ready descriptor wakes Qt through the notifier on the loop's descriptor: only posted messages
    // need the timer at once. Before a nested Qt loop (a modal box) the descriptors are looked at too,
    // which costs a system call.
    bool workNow = m_loop.PendingMessages() > 0;
    if (!workNow && check == TWakeCheck::MessagesAndDescriptors) workNow = m_loop.HasPendingWork();
    const int ms = workNow ? 0 : m_loop.MsUntilNextTimer();
    if (ms < 0) {
        m_wake->stop();
        return;
    }
    // Started again only when the loop's next timer moved: every pass ends here, and a restart costs
    // Qt's dispatcher a timer taken off and put back, a few times a tick while the program idles.
    const std::int64_t due = m_loop.Clock().NowMs() + ms;
    if (m_wake->isActive() && due == m_wakeDue) return;
    m_wakeDue = due;
    m_wake->start(ms);
}

int TQtBackend::RunOnce(TEventLoop& loop, int maxWaitMs)
{
    (void)loop;
    const std::uint64_t before = m_loop.PassCount();
    if (!QtWaits()) {
        // One wait for both: the loop's, with Qt's main context taking part in it.
        (void)m_loop.RunOnce(maxWaitMs, m_sharer.get());
        return static_cast<int>(m_loop.PassCount() - before);
    }
    ArmWake();
    if (maxWaitMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        Pump();
    } else {
        // Waits until Qt has handled something: its own event, the loop's descriptor or the timer.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return static_cast<int>(m_loop.PassCount() - before);
}

void TQtBackend::Deliver(const std::function<void()>& event)
{
    Touch();
    if (TApplication* application = TApplication::Current())
        application->Deliver(event);
    else
        event();
    ArmWake();
}

QWidget* TQtBackend::WidgetOf(TControl& control) const
{
    const auto found = m_widgets.find(&control);
    return found != m_widgets.end() ? found->second.data() : nullptr;
}

QWidget* TQtBackend::ParentWidget(TControl& control)
{
    if (TWinControl* modelParent = control.Parent()) return Ensure(*modelParent);
    return &control == hostedForm ? hostWidget.data() : nullptr;
}

QWidget* TQtBackend::Ensure(TControl& control)
{
    if (QWidget* widget = WidgetOf(control)) return widget;
    QWidget* parent = nullptr;
    if (control.Parent() != nullptr) {
        parent = ParentWidget(control);
        if (parent == nullptr) return nullptr;
    } else if (dynamic_cast<TCustomForm*>(&control) == nullptr) {
        return nullptr; // a control not placed anywhere shows nowhere
    } else {
        parent = ParentWidget(control);
    }
    QWidget* widget = Create(control, parent);
    m_widgets[&control] = widget;
    for (TControlChange what : { TControlChange::Style, TControlChange::Text, TControlChange::Items,
             TControlChange::State, TControlChange::Enabled, TControlChange::Bounds })
        Sync(control, *widget, what);
    widget->setVisible(control.Visible());
    return widget;
}

// The always-shown editor of a string grid: a line edit over the selected cell, its typing told to the grid.
constexpr const char* kGridEditorName = "cellEditor";

void SyncGridEditor(TStringGrid& grid, QWidget& widget)
{
    auto* editor = widget.findChild<QLineEdit*>(QLatin1String(kGridEditorName), Qt::FindDirectChildrenOnly);
    if (editor == nullptr) return;
    if (!grid.EditorShown()) {
        editor->hide();
        return;
    }
    const TRect cell = grid.CellRect(grid.Col(), grid.Row());
    editor->setGeometry(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
    const QString text = FromModel(grid.Cell(grid.Col(), grid.Row()));
    if (editor->text() != text) editor->setText(text);
    editor->setFont(ToQFont(grid.Font()));
    editor->show();
}

QWidget* TQtBackend::Create(TControl& control, QWidget* parent)
{
    const TMirror mirror { &control, this };
    if (auto* grid = dynamic_cast<TStringGrid*>(&control)) {
        auto* widget = new TModelWidget(mirror, parent);
        widget->setAutoFillBackground(true);
        auto* editor = new QLineEdit(widget);
        editor->setObjectName(QLatin1String(kGridEditorName));
        editor->setFrame(false);
        editor->hide();
        QObject::connect(editor, &QLineEdit::textEdited, [this, grid](const QString& text) {
            Deliver([grid, typed = ToModel(text)] { grid->UserEditCell(typed); });
        });
        return widget;
    }
    if (dynamic_cast<TLabel*>(&control)) return new TModelLabel(mirror, parent);
    if (auto* button = dynamic_cast<TButton*>(&control)) {
        auto* widget = new QPushButton(parent);
        QObject::connect(widget, &QPushButton::clicked, [this, button] { Deliver([button] { button->UserClick(); }); });
        return widget;
    }
    if (auto* check = dynamic_cast<TCheckBox*>(&control)) {
        auto* widget = new QCheckBox(parent);
        QObject::connect(widget, &QCheckBox::clicked, [this, check] { Deliver([check] { check->UserClick(); }); });
        return widget;
    }
    if (auto* speed = dynamic_cast<TSpeedButton*>(&control)) {
        auto* widget = new TModelToolButton(mirror, parent);
        widget->setAutoRaise(true);
        QObject::connect(widget, &QToolButton::clicked, [this, speed] { Deliver([speed] { speed->UserClick(); }); });
        return widget;
    }
    if (auto* edit = dynamic_cast<TEdit*>(&control)) {
        auto* widget = new QLineEdit(parent);
        QObject::connect(widget, &QLineEdit::textEdited,
            [this, edit](const QString& text) { Deliver([edit, typed = ToModel(text)] { edit->UserType(typed); }); });
        return widget;
    }
    if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
        auto* widget = new QComboBox(parent);
        QObject::connect(widget, &QComboBox::activated,
            [this, combo](int index) { Deliver([combo, index] { combo->UserSelect(index); }); });
        return widget;
    }
    if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
        auto* widget = new TModelWidget(mirror, parent);
        widget->setAutoFillBackground(true);
        auto* tabs = new QTabBar(widget);
        tabs->setObjectName(QLatin1String(kTabBarName));
        tabs->setExpanding(false);
        tabs->setUsesScrollButtons(true);
        QObject::connect(tabs, &QTabBar::currentChanged, [this, pages](int tab) { TabChosen(*pages, tab); });
        return widget;
    }
    if (dynamic_cast<TTreeView*>(&control)) {
        auto* widget = new TModelTree(mirror, parent);
        widget->setAutoFillBackground(true);
        return widget;
    }
    if (auto* spin = dynamic_cast<TSpinEdit*>(&control)) return CreateSpinBox(*this, *spin, parent);
    if (dynamic_cast<TMemo*>(&control)) return new QPlainTextEdit(parent);
    if (dynamic_cast<TGroupBox*>(&control)) return new TModelGroupBox(parent);
    auto* widget = new TModelWidget(mirror, parent);
    widget->setAutoFillBackground(true);
    return widget;
}

void TQtBackend::Sync(TControl& control, QWidget& widget, TControlChange what)
{
    if (auto* grid = dynamic_cast<TStringGrid*>(&control)) SyncGridEditor(*grid, widget);
    if (auto* tree = dynamic_cast<TModelTree*>(&widget)) tree->ModelChanged(); // drawn from the model's items
    switch (what) {
    case TControlChange::Bounds: {
        auto* model = dynamic_cast<TModelWidget*>(&widget);
        if (model) model->applying = true;
        if (widget.isWindow()) {
            widget.resize(control.Width(), control.Height());
            widget.move(control.Left(), control.Top());
            auto* form = dynamic_cast<TCustomForm*>(&control);
            const TSizeConstraints& limits = control.Constraints();
            widget.setMinimumSize(limits.minWidth, limits.minHeight);
            widget.setMaximumSize(limits.maxWidth > 0 ? limits.maxWidth : QWIDGETSIZE_MAX,
                limits.maxHeight > 0 ? limits.maxHeight : QWIDGETSIZE_MAX);
            if (form && form->BorderStyle() != TFormBorderStyle::Sizeable) widget.setFixedSize(widget.size());
        } else {
            widget.setGeometry(control.Left(), control.Top(), control.Width(), control.Height());
        }
        if (model) model->applying = false;
        if (auto* pages = dynamic_cast<TPageControl*>(&control)) SyncTabs(*pages, widget);
        break;
    }
    case TControlChange::Visible:
        if (auto* form = dynamic_cast<TCustomForm*>(&control); form && widget.isWindow())
            widget.setWindowFlag(Qt::WindowStaysOnTopHint, form->FormStyle() == TFormStyle::StayOnTop);
        widget.setVisible(control.Visible());
        break;
    case TControlChange::Enabled:
        widget.setEnabled(control.Enabled());
        break;
    case TControlChange::Text: {
        if (auto* spin = dynamic_cast<TSpinEdit*>(&control)) {
            if (auto* box = dynamic_cast<QSpinBox*>(&widget)) SyncSpinBox(*spin, *box);
            widget.setToolTip(HintText(control));
            break;
        }
        const QString text = FromModel(control.Text());
        if (auto* label = dynamic_cast<QLabel*>(&widget)) {
            // The model breaks a label's lines with CR (alone or before LF); Qt breaks them with LF.
            QString lines = text;
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            label->setText(lines);
        } else if (auto* button = dynamic_cast<QAbstractButton*>(&widget))
            button->setText(text);
        else if (auto* edit = dynamic_cast<QLineEdit*>(&widget)) {
            const auto* model = dynamic_cast<const TEdit*>(&control);
            const QLineEdit::EchoMode echo
                = model != nullptr && model->PasswordChar() != 0 ? QLineEdit::Password : QLineEdit::Normal;
            if (edit->echoMode() != echo) edit->setEchoMode(echo);
            if (edit->text() != text) edit->setText(text);
        } else if (auto* group = dynamic_cast<QGroupBox*>(&widget))
            group->setTitle(text);
        else if (widget.isWindow())
            widget.setWindowTitle(text);
        widget.setToolTip(HintText(control));
        SyncGlyph(control, widget);
        break;
    }
    case TControlChange::Items:
        if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
            auto* box = static_cast<QComboBox*>(&widget);
            box->clear();
            for (const std::string& item : combo->Items()) box->addItem(FromModel(item));
            box->setCurrentIndex(combo->ItemIndex());
        } else if (auto* memo = dynamic_cast<TMemo*>(&control)) {
            auto* text = static_cast<QPlainTextEdit*>(&widget);
            text->setPlainText(FromModel(memo->JoinedText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            text->setReadOnly(memo->ReadOnly());
        } else if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
            SyncTabs(*pages, widget);
        }
        widget.update();
        break;
    case TControlChange::State:
        if (auto* check = dynamic_cast<TCheckBox*>(&control))
            static_cast<QCheckBox*>(&widget)->setChecked(check->Checked());
        else if (auto* speed = dynamic_cast<TSpeedButton*>(&control)) {
            auto* tool = static_cast<QToolButton*>(&widget);
            tool->setCheckable(speed->GroupIndex() != 0);
            tool->setChecked(speed->Down());
        } else if (auto* combo = dynamic_cast<TComboBox*>(&control))
            static_cast<QComboBox*>(&widget)->setCurrentIndex(combo->ItemIndex());
        else if (auto* pages = dynamic_cast<TPageControl*>(&control))
            SyncTabs(*pages, widget);
        widget.update();
        break;
    case TControlChange::Parent: {
        QWidget* parent = ParentWidget(control);
        if (widget.parentWidget() != parent) {
            widget.setParent(parent);
            Sync(control, widget, TControlChange::Bounds);
            widget.setVisible(control.Visible());
        }
        break;
    }
    case TControlChange::Style: {
        // A font or palette the widget has already (its parent's, which it inherits) is not set again: setting one
        // costs every child a change event, and a combo box makes its whole drop-down list for it. A widget that
        // only inherits follows its parent's later changes, so that a parent's new font or colours are passed on
        // to the children whose own differ (SyncInheritedStyle).
        QFont font = ToQFont(control.Font());
        if (auto* group = dynamic_cast<TModelGroupBox*>(&widget)) {
            group->SetTitleFont(font);
            font.setBold(false);
        }
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, ToQColor(control.Font().color));
        palette.setColor(QPalette::Window, ToQColor(control.Color()));
        bool changed = false;
        if (widget.testAttribute(Qt::WA_SetFont) || !SameFont(widget.font(), font)) {
            changed = !SameFont(widget.font(), font);
            widget.setFont(font);
        }
        if (widget.testAttribute(Qt::WA_SetPalette) || !(widget.palette() == palette)) {
            changed = changed || !(widget.palette() == palette);
            widget.setPalette(palette);
        }
        if (changed)
            if (auto* parent = dynamic_cast<TWinControl*>(&control)) SyncInheritedStyle(*parent);
        if (auto* label = dynamic_cast<TLabel*>(&control)) {
            auto* qlabel = static_cast<QLabel*>(&widget);
            qlabel->setAutoFillBackground(!label->Transparent());
            Qt::Alignment alignment = Qt::AlignVCenter;
            switch (label->Alignment()) {
            case TAlignment::Left:
                alignment |= Qt::AlignLeft;
                break;
            case TAlignment::Right:
                alignment |= Qt::AlignRight;
                break;
            case TAlignment::Center:
                alignment |= Qt::AlignHCenter;
                break;
            }
            qlabel->setAlignment(alignment);
        }
        switch (control.Cursor()) {
        case kCrDefault:
            widget.unsetCursor();
            break;
        case kCrCross:
            widget.setCursor(Qt::CrossCursor);
            break;
        case kCrSizeWE:
            widget.setCursor(Qt::SizeHorCursor);
            break;
        case kCrHourGlass:
            widget.setCursor(Qt::WaitCursor);
            break;
        default:
            widget.setCursor(Qt::PointingHandCursor);
            break;
        }
        if (dynamic_cast<TImage*>(&control)) widget.setAutoFillBackground(false);
        if (auto* pages = dynamic_cast<TPageControl*>(&control)) SyncTabs(*pages, widget);
        SyncGlyph(control, widget);
        widget.update();
        break;
    }
    }
}

void TQtBackend::SyncInheritedStyle(TWinControl& parent)
{
    for (std::size_t i = 0; i < parent.ControlCount(); ++i) {
        TControl& child = parent.Control(i);
        QWidget* widget = WidgetOf(child);
        if (widget == nullptr) continue;
        if (!widget->testAttribute(Qt::WA_SetFont) || !widget->testAttribute(Qt::WA_SetPalette))
            Sync(child, *widget, TControlChange::Style);
    }
}

void TQtBackend::SyncTree(TControl& control)
{
    if (Ensure(control) == nullptr) return;
    if (auto* parent = dynamic_cast<TWinControl*>(&control))
        for (std::size_t i = 0; i < parent->ControlCount(); ++i) SyncTree(parent->Control(i));
}

void TQtBackend::ControlChanged(TControl& control, TControlChange what)
{
    Touch();
    QWidget* widget = WidgetOf(control);
    if (widget == nullptr) {
        // Widgets are made when their window first shows, then as controls join it.
        TCustomForm* top = control.TopForm();
        if (top == nullptr || !top->Visible() || WidgetOf(*top) == nullptr) {
            if (what == TControlChange::Visible && top == &control && control.Visible()) SyncTree(control);
            if (QWidget* shown = WidgetOf(control)) shown->show();
            return;
        }
        SyncTree(control);
        return;
    }
    Sync(control, *widget, what);
    if (what == TControlChange::Visible && control.Visible() && widget->isWindow()) {
        SyncTree(control);
        widget->raise();
    }
}

void TQtBackend::ControlDestroyed(TControl& control)
{
    Touch();
    const auto found = m_widgets.find(&control);
    if (found == m_widgets.end()) return;
    QPointer<QWidget> widget = found->second;
    m_widgets.erase(found);
    // The widget's children belong to model controls that go with it.
    delete widget.data();
}

void TQtBackend::TabChosen(TPageControl& pages, int tab)
{
    QWidget* widget = WidgetOf(pages);
    QTabBar* tabs = widget != nullptr ? TabBarOf(*widget) : nullptr;
    if (tabs == nullptr || tab < 0) return;
    const int index = tabs->tabData(tab).toInt();
    Deliver([&pages, index] { (void)pages.UserSelectPage(index); });
    // The handlers may have freed the control: it is looked up again before it is touched.
    if (QWidget* still = WidgetOf(pages)) SyncTabs(pages, *still);
}

bool TQtBackend::BeginDrag(TControl& control, QPoint at, QWidget& source, bool execute)
{
    bool started = false;
    Deliver([&control, at, &started] { started = control.UserStartDrag(at.x(), at.y()); });
    if (!started) return false;
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(kDragMime), QByteArray("1"));
    if (!execute) {
        m_keptDrag = std::move(data);
        return true;
    }
    // The drag owns its data and frees itself; exec returns when the operator lets go.
    auto* drag = new QDrag(&source);
    drag->setMimeData(data.release());
    const TQtOwnLoop ownLoop(*this);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LinkAction);
    return true;
}

bool TQtBackend::ClipboardPut(const std::string& mimeType, std::string_view bytes)
{
    Touch();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    if (mimeType.empty()) {
        clipboard->clear();
        return true;
    }
    auto* data = new QMimeData();
    data->setData(QString::fromStdString(mimeType), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    clipboard->setMimeData(data); // the clipboard owns it
    return true;
}

bool TQtBackend::ClipboardTake(const std::string& mimeType, bool& found, std::string& bytes)
{
    Touch();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    const QMimeData* data = clipboard->mimeData();
    const QString type = QString::fromStdString(mimeType);
    found = data != nullptr && data->hasFormat(type);
    if (found) {
        const QByteArray held = data->data(type);
        bytes.assign(held.constData(), static_cast<std::size_t>(held.size()));
    }
    return true;
}

void TQtBackend::UserResized(TControl& control, QSize size)
{
    if (size.width() == control.Width() && size.height() == control.Height()) return;
    Deliver([&control, size] { control.SetBounds(control.Left(), control.Top(), size.width(), size.height()); });
}

TModalResult TQtBackend::MessageBox(const TMessageBoxRequest& request)
{
    QMessageBox box;
    box.setWindowTitle(FromModel(request.caption));
    box.setText(FromModel(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (request.type) {
    case TMsgDlgType::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case TMsgDlgType::Custom:
        break;
    }
    std::map<QAbstractButton*, TModalResult> results;
    const TQtOwnLoop ownLoop(*this); // the loop runs on while the box waits
    for (TModalResult button : kMsgButtonOrder) {
        if (!request.buttons.Has(button)) continue;
        QPushButton* added = box.addButton(QString::fromUtf8(ModalResultName(button)), QMessageBox::ActionRole);
        results[added] = button;
        if (button == request.defaultButton) box.setDefaultButton(added);
    }
    box.exec();
    const auto found = results.find(box.clickedButton());
    return found != results.end() ? found->second : request.defaultButton;
}

TModalResult TQtBackend::ShowModal(TCustomForm& form)
{
    Touch();
    QWidget* widget = Ensure(form);
    if (widget == nullptr) return TModalResult::Cancel;
    widget->setWindowModality(Qt::ApplicationModal);
    widget->show();
    widget->raise();
    while (form.ModalResult() == TModalResult::None && form.Visible() && widget->isVisible()) (void)RunOnce(m_loop, -1);
    if (QWidget* still = WidgetOf(form)) still->setWindowModality(Qt::NonModal);
    return form.ModalResult() != TModalResult::None ? form.ModalResult() : TModalResult::Cancel;
}

QString QtFilter(const std::string& filter)
{
    // "Text File|*.TXT|All|*.*" becomes "Text File (*.TXT);;All (*.*)".
    QStringList parts = FromModel(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '))
                + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

bool TQtBackend::ExecuteFileDialog(TFileDialogRequest& request)
{
    const TQtOwnLoop ownLoop(*this);
    QFileDialog dialog(nullptr, FromModel(request.title), QString(), QtFilter(request.filter));
    dialog.setAcceptMode(request.kind == TFileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == TFileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.defaultExt.empty()) dialog.setDefaultSuffix(FromModel(request.defaultExt));
    if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.fileName.empty()) dialog.selectFile(FromModel(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    request.fileName = dialog.selectedFiles().front().toLocal8Bit().toStdString();
    return true;
}

bool TQtBackend::SelectFolder(const TFolderRequest& request, std::string& folder)
{
    const TQtOwnLoop ownLoop(*this);
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, FromModel(request.caption),
        QString::fromLocal8Bit(request.initialFolder.empty() ? request.root : request.initialFolder));
    if (chosen.isEmpty()) return false;
    folder = chosen.toLocal8Bit().toStdString();
    return true;
}

void AddMenuItems(QMenu& menu, TMenuItem& parent, std::map<QAction*, TMenuItem*>& actions)
{
    for (std::size_t i = 0; i < parent.Count(); ++i) {
        TMenuItem& item = parent.Item(i);
        if (!item.visible) continue;
        if (item.Caption() == "-") {
            menu.addSeparator();
            continue;
        }
        if (item.Count() > 0) {
            QMenu* sub = menu.addMenu(FromModel(item.Caption()));
            AddMenuItems(*sub, item, actions);
            continue;
        }
        QAction* action = menu.addAction(FromModel(item.Caption()));
        action->setEnabled(item.enabled);
        action->setCheckable(item.autoCheck || item.checked);
        action->setChecked(item.checked);
        actions[action] = &item;
    }
}

TMenuItem* TQtBackend::PopupMenu(TPopupMenu& menu, TPoint at)
{
    const TQtOwnLoop ownLoop(*this);
    QMenu qmenu;
    std::map<QAction*, TMenuItem*> actions;
    AddMenuItems(qmenu, menu.Items(), actions);
    QAction* chosen = qmenu.exec(QPoint(at.x, at.y));
    const auto found = actions.find(chosen);
    return found != actions.end() ? found->second : nullptr;
}

bool TQtBackend::ExecuteColorDialog(TColor& color)
{
    Touch();
    const TQtOwnLoop own(*this);
    const QColor chosen = QColorDialog::getColor(ToQColor(color), QApplication::activeWindow());
    if (!chosen.isValid()) return false;
    color = static_cast<TColor>(chosen.red()) | static_cast<TColor>(chosen.green()) << 8
        | static_cast<TColor>(chosen.blue()) << 16;
    return true;
}

bool TQtBackend::PrintForm(TCustomForm& form, const TPrintRequest& request, std::string& error)
{
    Touch();
    QWidget* widget = WidgetOf(form);
    if (widget == nullptr) {
        error = "the form has no window to print";
        return false;
    }
    const QPixmap image = widget->grab();
    QPdfWriter writer(QString::fromUtf8(request.fileName.c_str()));
    writer.setTitle(FromModel(request.jobTitle));
    writer.setCreator(QStringLiteral("Dorvan"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72); // one unit a point
    QPainter painter;
    if (!painter.begin(&writer)) {
        error = "the page file cannot be written";
        return false;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(kPrintHeaderSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(kPrintMargin, 10 + QFontMetrics(font, &writer).ascent()), FromModel(request.header));
    const TPrintPlacement placement = PrintPlacement(image.width(), image.height());
    painter.drawPixmap(
        QRect(placement.form.left, placement.form.top, placement.form.Width(), placement.form.Height()), image);
    if (!painter.end()) {
        error = "the page file cannot be written";
        return false;
    }
    return true;
}

void TQtBackend::SetScreenCursor(int cursor)
{
    Touch();
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    switch (cursor) {
    case kCrDefault:
        return;
    case kCrCross:
        QApplication::setOverrideCursor(Qt::CrossCursor);
        return;
    case kCrSizeWE:
        QApplication::setOverrideCursor(Qt::SizeHorCursor);
        return;
    case kCrHourGlass:
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    default:
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        return;
    }
}

TPoint TQtBackend::ClientToScreen(TControl& control, TPoint at)
{
    QWidget* widget = WidgetOf(control);
    if (widget == nullptr) return TVclBackend::ClientToScreen(control, at);
    const QPoint global = widget->mapToGlobal(QPoint(at.x, at.y));
    return { global.x(), global.y() };
}

bool TQtBackend::SetMousePos(TPoint screen)
{
    Touch();
    // Where the window system keeps the pointer to itself (Wayland), the pointer stays put: the answer then
    // says the pointer did not move.
    const QPoint target(screen.x, screen.y);
    QCursor::setPos(target);
    return QCursor::pos() == target;
}

TShiftState TQtBackend::ShiftState() const
{
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return { held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::AltModifier), held.testFlag(Qt::ControlModifier) };
}

TSize TQtBackend::ScreenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return { 1280, 1024 };
    const QSize size = screen->size();
    return { size.width(), size.height() };
}

TSize TQtBackend::TextExtent(const TFont& font, std::string_view text) const
{
    // Texts are measured in runs of one font (a grid's cells, a tree's lines): its metrics are kept.
    if (!m_metrics || m_metricsFont != font) {
        m_metrics.emplace(ToQFont(font));
        m_metricsFont = font;
    }
    return { m_metrics->horizontalAdvance(FromModel(text)), m_metrics->height() };
}

// ---- the widgets' events

TShiftState ToShiftState(Qt::KeyboardModifiers held)
{
    TShiftState shift;
    shift.shift = held.testFlag(Qt::ShiftModifier);
    shift.alt = held.testFlag(Qt::AltModifier);
    shift.ctrl = held.testFlag(Qt::ControlModifier);
    return shift;
}

TMouseButton ToMouseButton(Qt::MouseButton button)
{
    if (button == Qt::RightButton) return TMouseButton::Right;
    if (button == Qt::MiddleButton) return TMouseButton::Middle;
    return TMouseButton::Left;
}

void ForwardMouseMove(TMirror mirror, QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    TShiftState shift = ToShiftState(event->modifiers());
    shift.left = event->buttons().testFlag(Qt::LeftButton);
    shift.right = event->buttons().testFlag(Qt::RightButton);
    shift.middle = event->buttons().testFlag(Qt::MiddleButton);
    TControl* control = mirror.control;
    mirror.backend->Deliver([control, at, shift] { control->UserMouseMove(at.x(), at.y(), shift); });
}

// The local files of a drop, as the model's names; other URLs and over-long names are left out.
std::vector<std::string> DroppedFiles(const QMimeData& data)
{
    std::vector<std::string> names;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QString name = url.toLocalFile();
        if (name.isEmpty() || name.size() > kMaxDroppedName) continue;
        names.push_back(ToModel(name));
    }
    return names;
}

// Whether the control would take the drop at a point.
bool WouldTake(TMirror mirror, const QMimeData* data, QPoint at)
{
    if (data == nullptr) return false;
    TControl* control = mirror.control;
    if (data->hasUrls()) return control->OnFilesDropped && !DroppedFiles(*data).empty();
    if (!data->hasFormat(QString::fromLatin1(kDragMime))) return false;
    bool taken = false;
    mirror.backend->Deliver([control, at, &taken] { taken = control->UserDragOver(at.x(), at.y()); });
    return taken;
}

void Drop(TMirror mirror, QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const QPoint at = event->position().toPoint();
    TControl* control = mirror.control;
    bool taken = false;
    if (data != nullptr && data->hasUrls()) {
        const std::vector<std::string> names = DroppedFiles(*data);
        mirror.backend->Deliver(
            [control, at, &names, &taken] { taken = control->UserDropFiles(at.x(), at.y(), names); });
    } else if (data != nullptr && data->hasFormat(QString::fromLatin1(kDragMime))) {
        mirror.backend->Deliver([control, at, &taken] { taken = control->UserDragDrop(at.x(), at.y()); });
    }
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

// A drag begins once the pressed mouse has moved the platform's drag distance.
bool DragDistanceReached(QPoint pressedAt, QMouseEvent* event)
{
    return pressedAt.x() >= 0 && event->buttons().testFlag(Qt::LeftButton)
        && (event->position().toPoint() - pressedAt).manhattanLength() >= QApplication::startDragDistance();
}

void ForwardClick(TMirror mirror, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    TControl* control = mirror.control;
    if (auto* tree = dynamic_cast<TTreeView*>(control)) {
        const QPoint at = event->position().toPoint();
        mirror.backend->Deliver([tree, at] {
            if (TTreeNode* item = tree->ItemAt(at.x(), at.y())) (void)tree->Select(item);
            tree->UserClick();
        });
        return;
    }
    if (auto* checks = dynamic_cast<TCheckListBox*>(control)) {
        const QPoint at = event->position().toPoint();
        const int index = checks->TopIndex() + at.y() / std::max(1, checks->ItemHeight());
        mirror.backend->Deliver([checks, index, at] { checks->UserClickItem(index, at.x()); });
        return;
    }
    if (auto* list = dynamic_cast<TListBox*>(control)) {
        const int index = list->TopIndex() + event->position().toPoint().y() / std::max(1, list->ItemHeight());
        mirror.backend->Deliver([list, index] { list->UserSelect(index); });
        return;
    }
    mirror.backend->Deliver([control] { control->UserClick(); });
}

void TModelWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    TControl* control = m_mirror.control;
    if (auto* gauge = dynamic_cast<TGauge*>(control)) {
        // A horizontal bar: the part done in the fore colour over the back colour, framed.
        const QRect inside = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(inside, ToQColor(gauge->BackColor()));
        const int done = inside.width() * gauge->PercentDone() / 100;
        if (done > 0)
            painter.fillRect(QRect(inside.left(), inside.top(), done, inside.height()), ToQColor(gauge->ForeColor()));
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(inside);
        return;
    }
    if (auto* image = dynamic_cast<TImage*>(control)) {
        if (image->Picture().Empty()) return;
        const QImage picture = ToQImage(image->Picture(), image->Transparent());
        if (image->Stretch())
            painter.drawImage(rect(), picture);
        else
            painter.drawImage(QPoint(0, 0), picture);
        return;
    }
    if (auto* list = dynamic_cast<TListBox*>(control)) {
        m_mirror.backend->Deliver([list] { list->Paint(); });
        RenderCanvas(painter, list->Canvas());
        return;
    }
    if (auto* grid = dynamic_cast<TStringGrid*>(control)) {
        m_mirror.backend->Deliver([grid] { grid->Paint(); });
        RenderCanvas(painter, grid->Canvas());
        return;
    }
    if (auto* box = dynamic_cast<TPaintBox*>(control)) {
        m_mirror.backend->Deliver([box] {
            if (box->NeedsPaint()) box->Paint();
        });
        RenderCanvas(painter, box->Canvas());
        return;
    }
    if (auto* panel = dynamic_cast<TPanel*>(control); panel && panel->Bevel()) {
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (auto* form = dynamic_cast<TCustomForm*>(control)) RenderCanvas(painter, form->Canvas());
}

void TModelWidget::mousePressEvent(QMouseEvent* event)
{
    m_pressedAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint(-1, -1);
    if (auto* box = dynamic_cast<TPaintBox*>(m_mirror.control)) {
        const QPoint at = event->position().toPoint();
        const TMouseButton button = ToMouseButton(event->button());
        const TShiftState shift = ToShiftState(event->modifiers());
        m_mirror.backend->Deliver([box, at, button, shift] { box->UserMousePress(button, at.x(), at.y(), shift); });
    }
    if (auto* grid = dynamic_cast<TStringGrid*>(m_mirror.control); grid && event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        m_mirror.backend->Deliver([grid, at] {
            int col = -1;
            int row = -1;
            if (grid->MouseToCell(at.x(), at.y(), col, row)) grid->UserSelectCell(col, row);
        });
    }
    QWidget::mousePressEvent(event);
}

void TModelWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (DragDistanceReached(m_pressedAt, event) && m_mirror.control->OnStartDrag) {
        const QPoint at = m_pressedAt;
        m_pressedAt = QPoint(-1, -1);
        (void)m_mirror.backend->BeginDrag(*m_mirror.control, at, *this, true);
        return;
    }
    ForwardMouseMove(m_mirror, event);
}

void TModelWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedAt = QPoint(-1, -1);
    if (auto* box = dynamic_cast<TPaintBox*>(m_mirror.control)) {
        // The paint box makes its own click of a left press released over it.
        const QPoint at = event->position().toPoint();
        const TMouseButton button = ToMouseButton(event->button());
        const TShiftState shift = ToShiftState(event->modifiers());
        m_mirror.backend->Deliver([box, at, button, shift] { box->UserMouseRelease(button, at.x(), at.y(), shift); });
        return;
    }
    if (rect().contains(event->position().toPoint())) ForwardClick(m_mirror, event);
}

void TModelWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (auto* box = dynamic_cast<TPaintBox*>(m_mirror.control); box && event->button() == Qt::LeftButton) {
        // The system's order: the second press is a double click, then its release comes.
        const QPoint at = event->position().toPoint();
        const TShiftState shift = ToShiftState(event->modifiers());
        m_mirror.backend->Deliver([box, at, shift] { box->UserDblClick(at.x(), at.y(), shift); });
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void DragEnter(TMirror mirror, QDragEnterEvent* event)
{
    if (WouldTake(mirror, event->mimeData(), event->position().toPoint()))
        event->acceptProposedAction();
    else if (mirror.control->OnDragOver || mirror.control->OnFilesDropped)
        event->accept(); // the moves that follow decide, point by point
    else
        event->ignore();
}

void DragMove(TMirror mirror, QDragMoveEvent* event)
{
    if (WouldTake(mirror, event->mimeData(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TModelWidget::dragEnterEvent(QDragEnterEvent* event) { DragEnter(m_mirror, event); }

void TModelWidget::dragMoveEvent(QDragMoveEvent* event) { DragMove(m_mirror, event); }

void TModelWidget::dropEvent(QDropEvent* event) { Drop(m_mirror, event); }

// ---- the tree view's scroll area (its events come from the viewport, in the viewport's points)

void TModelTree::SyncScroll()
{
    if (m_syncing) return;
    m_syncing = true;
    TTreeView& tree = Tree();
    for (int round = 0; round < 3; ++round) {
        const QSize before = viewport()->size();
        tree.SetViewSize(before.width(), before.height());
        QScrollBar* vertical = verticalScrollBar();
        vertical->setRange(0, tree.MaxTopIndex());
        vertical->setPageStep(tree.VisibleLineCount());
        vertical->setSingleStep(1);
        vertical->setValue(tree.TopIndex());
        QScrollBar* horizontal = horizontalScrollBar();
        horizontal->setRange(0, tree.MaxScrollLeft());
        horizontal->setPageStep(std::max(1, tree.ViewWidth()));
        horizontal->setSingleStep(TTreeView::kIndent);
        horizontal->setValue(tree.ScrollLeft());
        if (viewport()->size() == before) break;
    }
    m_syncing = false;
    viewport()->update();
}

void TModelTree::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(viewport());
    PaintTree(painter, Tree(), viewport()->rect());
}

void TModelTree::mousePressEvent(QMouseEvent* event)
{
    m_pressedAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint(-1, -1);
    QAbstractScrollArea::mousePressEvent(event);
}

void TModelTree::mouseMoveEvent(QMouseEvent* event)
{
    // A drag starts from the item the mouse was pressed on, as the model decides.
    if (DragDistanceReached(m_pressedAt, event) && m_mirror.control->OnStartDrag) {
        const QPoint at = m_pressedAt;
        m_pressedAt = QPoint(-1, -1);
        (void)m_mirror.backend->BeginDrag(*m_mirror.control, at, *viewport(), true);
        return;
    }
    ForwardMouseMove(m_mirror, event);
}

void TModelTree::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedAt = QPoint(-1, -1);
    if (viewport()->rect().contains(event->position().toPoint())) ForwardClick(m_mirror, event);
}

// The model's key for a key of Qt's; 0 for the keys the model leaves alone.
TKeyCode ModelKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return kVkUp;
    case Qt::Key_Down:
        return kVkDown;
    case Qt::Key_Left:
        return kVkLeft;
    case Qt::Key_Right:
        return kVkRight;
    case Qt::Key_PageUp:
        return kVkPrior;
    case Qt::Key_PageDown:
        return kVkNext;
    case Qt::Key_Home:
        return kVkHome;
    case Qt::Key_End:
        return kVkEnd;
    case Qt::Key_Delete:
        return kVkDelete;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kVkReturn;
    default:
        return 0;
    }
}

int QtKeyOf(TKeyCode key)
{
    for (const int qtKey : { Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown,
             Qt::Key_Home, Qt::Key_End, Qt::Key_Delete, Qt::Key_Return })
        if (ModelKey(qtKey) == key) return qtKey;
    return 0;
}

void TModelTree::keyPressEvent(QKeyEvent* event)
{
    const TKeyCode key = ModelKey(event->key());
    if (key == 0) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers held = event->modifiers();
    const TShiftState shift { held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::AltModifier),
        held.testFlag(Qt::ControlModifier) };
    TTreeView* tree = &Tree();
    bool taken = false;
    m_mirror.backend->Deliver([tree, key, shift, &taken] { taken = tree->UserKeyDown(key, shift); });
    event->setAccepted(taken);
}

void TModelTree::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    SyncScroll();
}

void TModelTree::scrollContentsBy(int dx, int dy)
{
    (void)dx;
    (void)dy;
    viewport()->update();
    if (m_syncing) return;
    // The operator moved a bar (or turned the wheel over the view): the model's view follows.
    TTreeView* tree = &Tree();
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    m_mirror.backend->Deliver([tree, top, left] {
        tree->SetTopIndex(top);
        tree->SetScrollLeft(left);
    });
}

void TModelTree::dragEnterEvent(QDragEnterEvent* event) { DragEnter(m_mirror, event); }

void TModelTree::dragMoveEvent(QDragMoveEvent* event) { DragMove(m_mirror, event); }

void TModelTree::dropEvent(QDropEvent* event) { Drop(m_mirror, event); }

void TModelToolButton::mousePressEvent(QMouseEvent* event)
{
    m_pressedAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint(-1, -1);
    QToolButton::mousePressEvent(event);
}

void TModelToolButton::mouseMoveEvent(QMouseEvent* event)
{
    if (DragDistanceReached(m_pressedAt, event) && m_mirror.control->OnStartDrag) {
        const QPoint at = m_pressedAt;
        m_pressedAt = QPoint(-1, -1);
        setDown(false); // a dragged button is not clicked
        (void)m_mirror.backend->BeginDrag(*m_mirror.control, at, *this, true);
        return;
    }
    QToolButton::mouseMoveEvent(event);
}

void TModelWidget::closeEvent(QCloseEvent* event)
{
    // The model decides: it hides or frees the form, or keeps it.
    event->ignore();
    if (auto* form = dynamic_cast<TCustomForm*>(m_mirror.control))
        m_mirror.backend->Deliver([form] { form->UserClose(); });
}

void TModelWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!applying && isWindow() && isVisible()) m_mirror.backend->UserResized(*m_mirror.control, size());
}

void TModelLabel::mouseMoveEvent(QMouseEvent* event) { ForwardMouseMove(m_mirror, event); }

void TModelLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint())) ForwardClick(m_mirror, event);
}

// The helpers below call Qt: each counts as the program calling it.
TQtBackend* AsQt(TVclBackend& backend)
{
    TQtBackend* qt = dynamic_cast<TQtBackend*>(&backend);
    if (qt != nullptr) qt->Touch();
    return qt;
}

void DeliverTo(TQtBackend& backend, const std::function<void()>& event) { backend.Deliver(event); }

} // namespace

namespace {

// Lets Qt finish what the model's last changes started: the bars that follow a tree in the next pass, the
// scroll area laying them out after that (a few rounds of Qt's events, each of which may post the next).
void Settle()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

bool QtDisplayAvailable()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

std::unique_ptr<TVclBackend> CreateQtBackend(TEventLoop& loop)
{
    // Qt stops the program when the platform it was told to use cannot start. Unless the operator chose
    // one, it is offered the display's platform with "offscreen" behind it, and landing there means that
    // the display could not be opened.
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const bool asked = chosen != nullptr && *chosen != '\0';
    if (!asked) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", wayland != nullptr && *wayland != '\0' ? "wayland;xcb;offscreen" : "xcb;offscreen");
    }
    auto backend = std::make_unique<TQtBackend>(loop);
    if (!asked) {
        qunsetenv("QT_QPA_PLATFORM");
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) return nullptr;
    }
    if (QGuiApplication::primaryScreen() == nullptr) return nullptr;
    return backend;
}

std::unique_ptr<TVclBackend> CreateQtGuestBackend(TEventLoop& loop)
{
    if (QApplication::instance() == nullptr || QGuiApplication::primaryScreen() == nullptr) return nullptr;
    return std::make_unique<TQtBackend>(loop, true);
}

bool QtHostForm(TVclBackend& backend, TCustomForm& form, void* widget)
{
    TQtBackend* qt = AsQt(backend);
    if (qt == nullptr) return false;
    auto* host = static_cast<QWidget*>(widget);
    qt->hostedForm = host != nullptr ? &form : nullptr;
    qt->hostWidget = host;
    if (QWidget* shown = qt->WidgetOf(form)) {
        shown->setParent(host);
        if (host != nullptr) {
            shown->setGeometry(form.Left(), form.Top(), form.Width(), form.Height());
            shown->setVisible(form.Visible());
        } else {
            shown->hide();
        }
    }
    return true;
}

bool QtGrabControl(TVclBackend& backend, TControl& control, const std::string& pngPath)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr) return false;
    Settle();
    return widget->grab().save(QString::fromLocal8Bit(pngPath), "PNG");
}

std::vector<std::string> QtWidgetTexts(TVclBackend& backend, TControl& control)
{
    std::vector<std::string> texts;
    TQtBackend* qt = AsQt(backend);
    QWidget* top = qt ? qt->WidgetOf(control) : nullptr;
    if (top == nullptr) return texts;
    if (top->isWindow() && !top->windowTitle().isEmpty()) texts.push_back(ToUtf8(top->windowTitle()));
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(top) && widget != top) continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            texts.push_back(ToUtf8(label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
            texts.push_back(ToUtf8(button->text()));
        else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && !edit->text().isEmpty())
            texts.push_back(ToUtf8(edit->displayText())); // a masked edit shows its mask
        else if (auto* text = qobject_cast<QPlainTextEdit*>(widget); text && !text->toPlainText().isEmpty())
            texts.push_back(ToUtf8(text->toPlainText()));
        else if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) texts.push_back(ToUtf8(tabs->tabText(i)));
    }
    return texts;
}

bool QtWidgetVisible(TVclBackend& backend, TControl& control)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    return widget != nullptr && widget->isVisible();
}

bool QtWidgetStyle(TVclBackend& backend, TControl& control, TQtWidgetStyle& style)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr) return false;
    const auto* group = dynamic_cast<TModelGroupBox*>(widget);
    const QFont font = group != nullptr ? group->TitleFont() : widget->font();
    style.family = font.family().toStdString();
    style.pointSize = font.pointSize();
    style.bold = font.bold();
    // The drop-down list is a frame of the combo box's own, made at its first use.
    style.dropDownMade = qobject_cast<QComboBox*>(widget) != nullptr
        && widget->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
    return true;
}

namespace {

// Where the mouse's events at a point of a control's widget go: a scroll area's come from its viewport.
QWidget* MouseTarget(QWidget& widget, QPoint& at)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(&widget);
    if (area == nullptr) return &widget;
    at = area->viewport()->mapFrom(area, at);
    return area->viewport();
}

} // namespace

bool QtClickControl(TVclBackend& backend, TControl& control, int x, int y)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* controlWidget = qt ? qt->WidgetOf(control) : nullptr;
    if (controlWidget == nullptr) return false;
    QPoint point(x, y);
    QWidget* widget = MouseTarget(*controlWidget, point);
    const QPointF at(point);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
    return true;
}

void QtRunLater(TVclBackend& backend, int ms, std::function<void()> function)
{
    if (AsQt(backend) == nullptr) return;
    QTimer::singleShot(ms, QCoreApplication::instance(), [function = std::move(function)] { function(); });
}

bool QtPressBoxButton(TVclBackend& backend, const std::string& caption)
{
    if (AsQt(backend) == nullptr) return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return false;
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
        if (ToUtf8(button->text()) == caption) {
            button->click();
            return true;
        }
    return false;
}

namespace {

int ModelCursor(Qt::CursorShape shape)
{
    switch (shape) {
    case Qt::CrossCursor:
        return kCrCross;
    case Qt::SizeHorCursor:
        return kCrSizeWE;
    case Qt::WaitCursor:
        return kCrHourGlass;
    case Qt::ArrowCursor:
        return kCrDefault;
    default:
        return 1; // another shape (the pointing hand)
    }
}

} // namespace

int QtScreenCursor(TVclBackend& backend)
{
    (void)backend;
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr ? ModelCursor(cursor->shape()) : kCrDefault;
}

int QtControlCursor(TVclBackend& backend, TControl& control)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr || !widget->testAttribute(Qt::WA_SetCursor)) return kCrDefault;
    return ModelCursor(widget->cursor().shape());
}

bool QtGrabBitmap(TVclBackend& backend, TControl& control, TBitmap& picture)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr) return false;
    Settle();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!picture.SetSize(image.width(), image.height())) return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            picture.SetPixel(x, y,
                static_cast<TColor>(qRed(line[x])) | static_cast<TColor>(qGreen(line[x])) << 8
                    | static_cast<TColor>(qBlue(line[x])) << 16);
    }
    return true;
}

bool QtClickTab(TVclBackend& backend, TControl& pageControl, int tab)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(pageControl) : nullptr;
    QTabBar* tabs = widget != nullptr ? TabBarOf(*widget) : nullptr;
    if (tabs == nullptr || tab < 0 || tab >= tabs->count() || !tabs->isVisible()) return false;
    const QPointF at = tabs->tabRect(tab).center();
    const QPointF global = tabs->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tabs, &press);
    QCoreApplication::sendEvent(tabs, &release);
    return true;
}

namespace {

bool SendDrop(QWidget& target, const QMimeData& data, QPoint at)
{
    QWidget& widget = *MouseTarget(target, at);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&widget, &leave);
        return false;
    }
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    return drop.isAccepted();
}

} // namespace

bool QtStartDrag(TVclBackend& backend, TControl& control, int x, int y)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr || !control.OnStartDrag) return false;
    return qt->BeginDrag(control, QPoint(x, y), *widget, false);
}

bool QtDropKeptDrag(TVclBackend& backend, TControl& target, int x, int y)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(target) : nullptr;
    if (widget == nullptr || qt->KeptDrag() == nullptr) return false;
    return SendDrop(*widget, *qt->KeptDrag(), QPoint(x, y));
}

bool QtDropFiles(TVclBackend& backend, TControl& target, int x, int y, const std::vector<std::string>& paths)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(target) : nullptr;
    if (widget == nullptr) return false;
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    return SendDrop(*widget, data, QPoint(x, y));
}

bool QtClipboardHolds(TVclBackend& backend, const std::string& mimeType)
{
    if (AsQt(backend) == nullptr || QGuiApplication::clipboard() == nullptr) return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(QString::fromStdString(mimeType));
}

bool QtWheel(TVclBackend& backend, TControl& control, int x, int y, int notches)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr) return false;
    Settle(); // the operator acts on what the screen shows
    QPoint at(x, y);
    QWidget* target = MouseTarget(*widget, at);
    QWheelEvent wheel(QPointF(at), target->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    return true;
}

bool QtPressKey(TVclBackend& backend, TControl& control, TKeyCode key)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    const int qtKey = QtKeyOf(key);
    if (widget == nullptr || qtKey == 0) return false;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
    return press.isAccepted();
}

bool QtTypeText(TVclBackend& backend, TControl& control, const std::string& text)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr) return false;
    // A grid takes the typing in its cell editor.
    if (auto* editor = widget->findChild<QLineEdit*>(QLatin1String(kGridEditorName), Qt::FindDirectChildrenOnly)) {
        if (!editor->isVisible()) return false;
        widget = editor;
    }
    for (const QChar c : FromModel(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
        if (!press.isAccepted()) return false;
    }
    return true;
}

namespace {

QScrollBar* ScrollBarOf(TVclBackend& backend, TControl& control, TScrollBarKind kind)
{
    TQtBackend* qt = AsQt(backend);
    auto* area = qobject_cast<QAbstractScrollArea*>(qt ? qt->WidgetOf(control) : nullptr);
    if (area == nullptr) return nullptr;
    return kind == TScrollBarKind::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
}

} // namespace

TQtScrollBarState QtScrollBar(TVclBackend& backend, TControl& control, TScrollBarKind kind)
{
    TQtScrollBarState state;
    QScrollBar* bar = ScrollBarOf(backend, control, kind);
    if (bar == nullptr) return state;
    Settle();
    state.shown = bar->isVisible();
    state.position = bar->value();
    state.maximum = bar->maximum();
    state.length = kind == TScrollBarKind::Vertical ? bar->height() : bar->width();
    return state;
}

bool QtClickScrollBar(TVclBackend& backend, TControl& control, TScrollBarKind kind, int along)
{
    Settle(); // the operator acts on what the screen shows
    QScrollBar* bar = ScrollBarOf(backend, control, kind);
    if (bar == nullptr || !bar->isVisible()) return false;
    const QPointF at
        = kind == TScrollBarKind::Vertical ? QPointF(bar->width() / 2, along) : QPointF(along, bar->height() / 2);
    const QPointF global = bar->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &press);
    QCoreApplication::sendEvent(bar, &release);
    return true;
}

bool QtMouseDrag(TVclBackend& backend, TControl& control, TPoint from, TPoint to)
{
    TQtBackend* qt = AsQt(backend);
    QWidget* widget = qt ? qt->WidgetOf(control) : nullptr;
    if (widget == nullptr) return false;
    QPoint start(from.x, from.y);
    QPoint end(to.x, to.y);
    QWidget* target = MouseTarget(*widget, start);
    (void)MouseTarget(*widget, end);
    // Widgets are looked up again after each event: a drag's handlers may free them.
    const QPointer<QWidget> alive(target);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), target->mapToGlobal(QPointF(start)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    if (alive.isNull()) return true;
    QMouseEvent move(QEvent::MouseMove, QPointF(end), target->mapToGlobal(QPointF(end)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (alive.isNull()) return true;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(end), target->mapToGlobal(QPointF(end)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    return true;
}
