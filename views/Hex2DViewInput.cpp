// What the user does directly on the 2D graph: the mouse in the plot and on
// the overview strip, the middle-button pan, double clicks, the key K, the
// context menu, the word edits of the selection, the row-origin shifts and the
// drop of a second firmware file. None of it writes bytes: data changes leave
// as dataEditRequested, everything else as the view's other signals.
#include "views/Hex2DView.h"

#include "firmware/ElementCodec.h"
#include "firmware/OffsetText.h"
#include "prompts/PercentPrompt.h"
#include "prompts/Prompts.h"
#include "views/Truncation.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Page jump of a press beside the strip's window, as a part of the visible span.
constexpr double StripPageJump = 0.9;

// The local file of a drag or drop: the first URL, when it is a local file.
QString droppedFile(const QMimeData* mime)
{
    // A null mime object, one without URLs, or an empty URL list all yield an empty string, which
    // callers treat as "no file".
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return QString();
    // Only the first URL counts. QUrl::toLocalFile gives an empty string for a non-local URL, so
    // such a drop is treated like no file.
    return mime->urls().first().toLocalFile();
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

// The band under the pointer, as it is drawn: the even offset of the pixel
// (what the word edits take) may lie in the map before a map that starts at
// an odd byte, or in none.
int Hex2DView::savedMapAtPixel(int x) const
{
    // Turns the window x into a column inside the plot. The result is -1 when the pointer is
    // outside the plot, the image is empty or no byte span is visible.
    const QRect plot = plotRect();
    const int pw = plot.width();
    const int column = x - plot.left();
    const int vs = visibleStart();
    const int ve = visibleEnd();
    if (byteCount() == 0 || column < 0 || column >= pw || ve <= vs)
        return -1;
    // bandColumns maps the byte range start..end onto the pixel columns [first, last) of the
    // visible span. A band that is not visible, or a column outside it, fails the test.
    const auto covers = [&](int start, int end) {
        int first = 0;
        int last = 0;
        return bandColumns(start, end, vs, ve, pw, &first, &last) && column >= first && column < last;
    };
    // Regions are tried in list order and the first hit wins. A hit on the x or y axis band still
    // returns the map's zStart, which is the key the rest of the view uses.
    for (const SavedMapRegion& r : m_savedMapRegions) {
        if (covers(r.zStart, r.zEnd) || covers(r.xStart, r.xEnd) || covers(r.yStart, r.yEnd))
            return r.zStart;
    }
    return -1;
}

// Scales the visible byte span onto the strip's pixels. For example, with 1000 bytes, a 200 px
// strip and 250..500 visible, a = 50 and b = 100. An empty image gives 0 and 0.
void Hex2DView::overviewWindowSpan(int* a, int* b) const
{
    const qint64 n = byteCount();
    const int sw = overviewRect().width();
    *a = n > 0 ? int(Truncation::toInt64(double(visibleStart()) / double(n) * sw)) : 0;
    *b = n > 0 ? int(Truncation::toInt64(double(visibleEnd()) / double(n) * sw)) : 0;
}

QRect Hex2DView::overviewWindowBox() const
{
    const QRect strip = overviewRect();
    int a = 0;
    int b = 0;
    overviewWindowSpan(&a, &b);
    // The box is at least 4 px wide. When the visible span scales to almost nothing (a close to
    // b), there is still a box to press and drag.
    return QRect(strip.left() + a, strip.top(), std::max(b - a, 4), strip.height());
}

// Drops both the anchor and the selection, stops the cursor blink and reports (-1, -1), so
// listeners see that nothing is selected.
void Hex2DView::clearCursorAndSelection()
{
    m_cursorBlinkOn = false;
    m_selecting = false;
    m_anchorOffset = -1;
    storeSelection(-1, -1);
    m_cursorBlinkTimer->stop();
    emit selectionChanged(-1, -1);
    update();
}

// Widens the selection to whole 16-bit words and returns a half-open range [start, end) capped at
// limit. The low end is rounded down to even, and an odd high end is raised by one. For example,
// 5..8 gives 4..8 (bytes 4 to 7), and 5..9 gives 4..10. It returns false when there is no
// selection or when the cap leaves nothing.
bool Hex2DView::wordRange(qint64 limit, qint64* start, qint64* end) const
{
    if (m_selectionStart < 0 || m_selectionEnd < 0)
        return false;
    const qint64 lo = std::min(m_selectionStart, m_selectionEnd);
    const qint64 hi = std::max(m_selectionStart, m_selectionEnd);
    const qint64 s = std::max<qint64>(lo - (lo & 1), 0);
    const qint64 e = std::min<qint64>((hi & 1) ? hi + 1 : hi, limit);
    if (e <= s)
        return false;
    *start = s;
    *end = e;
    return true;
}

// Works on a copy of the widened range. Each word is read and written in the view's byte order,
// and the whole run goes out as one dataEditRequested. m_currentBytes itself is left unchanged
// here.
void Hex2DView::editWords(const std::function<quint16(quint16)>& change)
{
    qint64 start = 0;
    qint64 end = 0;
    if (!wordRange(m_currentBytes.size(), &start, &end))
        return;
    QByteArray bytes = m_currentBytes.mid(start, end - start);
    // The test i + 1 < size skips a trailing half word. That case only arises when the range is
    // capped at an odd image size, and the last byte is then sent back as it was.
    for (qint64 i = 0; i + 1 < bytes.size(); i += 2)
        ElementCodec::write(bytes, i, change(quint16(ElementCodec::read(bytes, i, 2, m_littleEndian))), 2,
                            m_littleEndian);
    emit dataEditRequested(int(start), bytes);
}

// ---------------------------------------------------------------------------
// Word edits

void Hex2DView::incrementSelection()
{
    // Saturates at 65535 instead of wrapping to 0.
    editWords([](quint16 w) { return w == 65535 ? w : quint16(w + 1); });
}

void Hex2DView::decrementSelection()
{
    // Stays at 0 instead of wrapping to 65535.
    editWords([](quint16 w) { return w == 0 ? w : quint16(w - 1); });
}

void Hex2DView::restoreOriginalSelection()
{
    qint64 start = 0;
    qint64 end = 0;
    // The cap is the shorter of the two images, so every restored byte exists in the original.
    if (!wordRange(std::min(m_currentBytes.size(), m_originalBytes.size()), &start, &end))
        return;
    emit dataEditRequested(int(start), m_originalBytes.mid(start, end - start));
}

void Hex2DView::editSelectionAbsolute()
{
    bool ok = false;
    const int value = Prompts::getInt(this, QStringLiteral("Modifica assoluta"), QStringLiteral("Nuovo valore:"), 0, 0,
                                      65535, 1, &ok);
    if (!ok)
        return;
    // The clamp keeps the quint16 conversion in range whatever the prompt returns.
    const quint16 word = quint16(std::clamp(value, 0, 65535));
    editWords([word](quint16) { return word; });
}

void Hex2DView::editSelectionPercent()
{
    double percent = 0.0;
    if (!PercentPrompt::ask(this, &percent))
        return;
    // Sets the scale factor: +10 % gives 1.1, so a word of 1000 becomes 1100. -100 % gives 0.
    const double factor = 1.0 + percent / 100.0;
    editWords([factor](quint16 w) {
        const double v = std::round(w * factor); // halves away from zero
        // Zero, negative results and NaN all become 0. The negated comparison is what catches NaN.
        if (!(v > 0.0))
            return quint16(0);
        return v >= 65535.0 ? quint16(65535) : quint16(v);
    });
}

// ---------------------------------------------------------------------------
// Row origin

void Hex2DView::shiftRowOriginLeft()
{
    // Moves the origin by one 16-bit word (2 bytes), saturating at INT_MIN instead of overflowing.
    m_rowOrigin = m_rowOrigin < INT_MIN + 2 ? INT_MIN : m_rowOrigin - 2;
    emit rowOriginChanged(m_rowOrigin);
    update();
    qDebug() << "ROW ORIGIN LEFT =" << m_rowOrigin;
}

void Hex2DView::shiftRowOriginRight()
{
    // The same step to the right, saturating at INT_MAX.
    m_rowOrigin = m_rowOrigin > INT_MAX - 2 ? INT_MAX : m_rowOrigin + 2;
    emit rowOriginChanged(m_rowOrigin);
    update();
    qDebug() << "ROW ORIGIN RIGHT =" << m_rowOrigin;
}

// ---------------------------------------------------------------------------
// Mouse

void Hex2DView::mousePressEvent(QMouseEvent* event)
{
    // Takes keyboard focus on any press, so the K key reaches keyPressEvent after a click in the
    // graph.
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const int x = int(event->position().x());
    const int n = byteCount();

    // A middle press only starts a pan; mouseMoveEvent moves the view from the x stored here.
    if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panLastX = x;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }

    // A press on the strip always clears the selection. Inside the window box it starts a drag;
    // beside the box it pages toward the pressed side.
    if (overviewRect().contains(pos)) {
        clearCursorAndSelection();
        const QRect box = overviewWindowBox();
        if (box.contains(pos)) {
            m_overviewDragging = true;
            event->accept();
            return;
        }
        int a = 0;
        int b = 0;
        overviewWindowSpan(&a, &b);
        const int left = overviewRect().left();
        int direction = 0;
        if (x > b + left)
            direction = 1;
        else if (x < a + left)
            direction = -1;
        m_pageRepeatDirection = direction;
        if (direction != 0) {
            m_pageRepeatTimer->setInterval(350);
            m_pageRepeatTimer->start();
            // The centre is a fraction of the image, so the jump is 0.9 of the visible span
            // divided by the size. For example, 200 visible bytes of 1000 move the centre by 0.18.
            if (n > 0)
                m_viewCenter += direction * StripPageJump * (visibleEnd() - visibleStart()) / n;
        }
        clampView();
        {
            // m_stripMoving is true only while emitViewMoved runs. The rollback restores the old
            // value when the scope ends.
            const QScopedValueRollback<bool> strip(m_stripMoving, true);
            emitViewMoved(int(Truncation::toInt64(n * m_viewCenter)));
        }
        update();
        event->accept();
        return;
    }

    if (plotRect().contains(pos)) {
        const int o = offsetAtPixel(x);
        const int m = savedMapAtPixel(x);
        // Repaints only when the active map changes, but activeSavedMapChanged is emitted on every
        // press inside the plot.
        if (m != m_activeSavedMapOffset) {
            m_activeSavedMapOffset = m;
            update();
        }
        emit activeSavedMapChanged(m);
        if (o < 0) {
            QWidget::mousePressEvent(event);
            return;
        }
        // A press on a map band selects the map, not bytes, so any byte selection is dropped.
        if (m >= 0) {
            clearCursorAndSelection();
            event->accept();
            return;
        }
        m_selecting = true;
        m_anchorOffset = o;
        m_cursorBlinkOn = true;
        // The first selection covers one element. With element size 2, a press at 40 stores
        // 40..41; a size below 1 is treated as 1.
        storeSelection(o, o + std::max(m_elementSize, 1) - 1);
        m_cursorBlinkTimer->start();
        emit selectionChanged(m_selectionStart, m_selectionEnd);
        update();
        event->accept();
        return;
    }

    QWidget::mousePressEvent(event);
}

void Hex2DView::mouseMoveEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    const int n = byteCount();

    if (m_overviewDragging) {
        const QScopedValueRollback<bool> strip(m_stripMoving, true);
        if (n > 0)
            centerAtPixel(x);
        event->accept();
        return;
    }

    // Builds the selection from the anchor and the byte under the pointer, with the larger end
    // plus one. Anchor 10 and pointer 6 give 6..11; pointer 14 gives 10..15. If there is no byte
    // under the pointer, the code falls through to the pan check.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        const int o = offsetAtPixel(x);
        if (o >= 0 && m_anchorOffset >= 0) {
            const int start = o < m_anchorOffset ? o : m_anchorOffset;
            const int end = o < m_anchorOffset ? m_anchorOffset + 1 : o + 1;
            const int oldStart = m_selectionStart;
            const int oldEnd = m_selectionEnd;
            storeSelection(start, end);
            // storeSelection may adjust the values, so the comparison is made against what it
            // stored. Listeners and the repaint are only triggered by a real change.
            if (m_selectionStart != oldStart || m_selectionEnd != oldEnd) {
                m_cursorBlinkOn = false;
                emit selectionChanged(m_selectionStart, m_selectionEnd);
                update();
            }
            event->accept();
            return;
        }
    }

    if (m_panning && n > 0) {
        const int dx = x - m_panLastX;
        m_panLastX = x;
        // Converts the pixel drag into a change of the centre fraction, scaled by width and zoom.
        // Moving right scrolls left. For example, 80 px on an 800 px widget at zoom 4 changes the
        // centre by -0.025.
        m_viewCenter += -double(dx) / std::max(width(), 1) / m_xZoom;
        clampView();
        emitViewMoved(int(Truncation::toInt64(n * m_viewCenter)));
        update();
        event->accept();
        return;
    }

    QWidget::mouseMoveEvent(event);
}

void Hex2DView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Any left release stops paging beside the strip's window, whichever of the branches below
        // runs.
        m_pageRepeatTimer->stop();
        m_pageRepeatDirection = 0;
        if (m_overviewDragging) {
            m_overviewDragging = false;
            event->accept();
        } else if (m_selecting) {
            m_selecting = false;
            m_anchorOffset = -1;
            // The final selection is reported again, now with m_selecting false.
            emit selectionChanged(m_selectionStart, m_selectionEnd);
            update();
            event->accept();
        } else {
            QWidget::mouseReleaseEvent(event);
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        m_panning = false;
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Hex2DView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the strip only clears the selection, for any button.
    if (overviewRect().contains(event->position().toPoint())) {
        clearCursorAndSelection();
        event->accept();
        return;
    }
    // A left double click is accepted even when it hits no band; on a band it asks for that map to
    // be opened.
    if (event->button() == Qt::LeftButton) {
        const int m = savedMapAtPixel(int(event->position().x()));
        if (m >= 0)
            emit openSavedMapRequested(m);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------
// Keys

void Hex2DView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_K) {
        createMapFromSelection();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Context menu

void Hex2DView::showContextMenu(const QPoint& pos)
{
    // A one-element press selection (end - start = 1 with element size 2) does not count here. The
    // word-edit entries need a span longer than that.
    const bool hasSelection = m_selectionStart >= 0 && m_selectionEnd - m_selectionStart > 1;
    const int o = offsetAtPixel(pos.x());
    const int m = savedMapAtPixel(pos.x());

    QMenu menu(this);
    QAction* deleteMap = nullptr;
    QAction* absolute = nullptr;
    QAction* percent = nullptr;
    QAction* increment = nullptr;
    QAction* decrement = nullptr;
    QAction* original = nullptr;
    QAction* goTo = nullptr;
    QAction* properties = nullptr;
    QAction* copyAddress = nullptr;
    if (m >= 0) {
        deleteMap = menu.addAction(QStringLiteral("Elimina mappa"));
        menu.addSeparator();
    }
    // Edit entries and address entries are exclusive: with a selection only the edits are shown,
    // otherwise only the address and properties entries.
    if (hasSelection) {
        absolute = menu.addAction(QStringLiteral("Modifica assoluta..."));
        percent = menu.addAction(QStringLiteral("Modifica in percentuale..."));
        menu.addSeparator();
        increment = menu.addAction(QStringLiteral("+1"));
        decrement = menu.addAction(QStringLiteral("-1"));
        menu.addSeparator();
        original = menu.addAction(QStringLiteral("Valore originale"));
    } else {
        goTo = menu.addAction(QStringLiteral("Vai all'indirizzo..."));
        properties = menu.addAction(QStringLiteral("Caratteristiche..."));
        menu.addAction(QStringLiteral("Inserisci commento..."));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Crea mappa"));
        copyAddress = menu.addAction(QStringLiteral("Copia indirizzo"));
    }

    // Entries without a stored pointer (comment, create map) and unset pointers never equal a
    // non-null choice, so no branch below runs for them.
    QAction* chosen = Prompts::execMenu(&menu, mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == deleteMap) {
        emit deleteMapRequested(m);
    } else if (chosen == absolute) {
        editSelectionAbsolute();
    } else if (chosen == percent) {
        editSelectionPercent();
    } else if (chosen == increment) {
        incrementSelection();
    } else if (chosen == decrement) {
        decrementSelection();
    } else if (chosen == original) {
        restoreOriginalSelection();
    } else if (chosen == goTo) {
        goToAddressDialog(o);
    } else if (chosen == properties) {
        // The map under the pointer, if any, gets its properties dialog. Otherwise a notice names
        // the address, in upper case.
        if (m >= 0) {
            emit mapPropertiesRequested(m);
        } else {
            // Without a byte under the mouse (no image) there is no address to name.
            const QString text = o >= 0 ? QStringLiteral("Nessuna mappa presente all'indirizzo 0x%1.").arg(OffsetText::hex8(o))
                                        : QStringLiteral("Nessuna mappa presente.");
            Prompts::information(this, QStringLiteral("Caratteristiche"), text.toUpper());
        }
    } else if (chosen == copyAddress) {
        // Without a byte under the pointer there is nothing to copy, and the clipboard is left as
        // it was.
        if (o >= 0)
            QGuiApplication::clipboard()->setText(OffsetText::hex8(o));
    }
    // "Inserisci commento..." and "Crea mappa" start nothing.
}

void Hex2DView::goToAddressDialog(int offset)
{
    bool ok = false;
    const QString typed = Prompts::getText(this, QStringLiteral("Vai all'indirizzo"), QStringLiteral("Indirizzo HEX:"),
                                           offset >= 0 ? OffsetText::hex8(offset) : QString(), &ok);
    if (!ok)
        return;
    qint64 address = 0;
    // Input that does not parse, is negative or lies past the last byte is refused with a warning,
    // and the view stays where it is.
    if (!OffsetText::parseHex(typed, &address) || address < 0 || address >= byteCount()) {
        Prompts::warning(this, QStringLiteral("Vai all'indirizzo"), QStringLiteral("Indirizzo non valido."));
        return;
    }
    centerOnOffset(int(address));
}

// ---------------------------------------------------------------------------
// Drag and drop

void Hex2DView::dragEnterEvent(QDragEnterEvent* event)
{
    const QString file = droppedFile(event->mimeData());
    const QString suffix = QFileInfo(file).suffix().toLower();
    // Accepts any local file except .ols and .a2l. The suffix test ignores case, so "MAP.A2L" is
    // refused as well.
    if (!file.isEmpty() && suffix != QLatin1String("ols") && suffix != QLatin1String("a2l"))
        event->acceptProposedAction();
    else
        event->ignore();
}

void Hex2DView::dropEvent(QDropEvent* event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty()) {
        event->ignore();
        return;
    }
    // The view only reports the path through firmwareDropRequested; loading the file is left to
    // whoever handles that signal.
    emit firmwareDropRequested(file);
    event->acceptProposedAction();
}
