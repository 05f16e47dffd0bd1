// The statistics window and its chart: the window class and the chart's, opening and
// closing, the keys and clicks, and the painting of the figures and of the three views.
// Every drawing object is made and deleted within the WM_PAINT that uses it.
#include "app/statistics_window.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "app/statistics_texts.h"

const char statisticsClassName[] = "PulsemeterStatistics";
const char chartClassName[] = "PulsemeterChart";

namespace {

// The figures: a label and its value on each line, in the main window's face.
constexpr int figureFontHeight = 16;
constexpr int figureFontWidth = 8;
constexpr int figureTop = 6;
constexpr int figureLineStep = 18;
constexpr int figureLabelX = 8;
constexpr int figureValueX = 168;
// The chart's texts, and the margins its axes' labels need.
constexpr int chartFontHeight = 12;
constexpr int chartFontWidth = 6;
constexpr int plotLeft = 84;
constexpr int plotRightMargin = 64;
constexpr int plotTop = 36;
constexpr int plotBottomMargin = 34;
// Room for one stretch of the trend's line: drawn and begun again when full.
constexpr int lineChunk = 512;

constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF grey = RGB(200, 200, 200);
constexpr COLORREF lineBlue = RGB(0, 64, 200);
constexpr COLORREF barBlue = RGB(120, 160, 230);
constexpr COLORREF markRed = RGB(200, 0, 0);

// Returns a new font for each call; both paint routines delete the one they make before EndPaint,
// after putting the old font back in the context.
HFONT makeFont(int height, int width) {
    // "ＭＳ ゴシック", as the main window's readout.
    return CreateFontA(height, width, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_MODERN,
                       "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e");
}

// Draws at the current text alignment, so each caller sets SetTextAlign first and x, y are the
// anchor that alignment names (left, centre or right edge).
void text(HDC context, int x, int y, const char* bytes) {
    TextOutA(context, x, y, bytes, static_cast<int>(std::strlen(bytes)));
}

// LineTo leaves out its end pixel, so a line from (x, y) to (x + 1, y) lights just one pixel,
// which is how flushLine draws a dot.
void line(HDC context, int x0, int y0, int x1, int y1) {
    MoveToEx(context, x0, y0, nullptr);
    LineTo(context, x1, y1);
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `ticks` parts.
double niceStep(double span, int ticks) {
    // An empty, negative, NaN or infinite span gets a step of 1, so the tick loops below always
    // have a positive step to advance by.
    if (!(span > 0.0) || !std::isfinite(span)) {
        return 1.0;
    }
    // Worked: span 0.0042 in 5 parts gives raw 0.00084, power 1e-4 and fraction 8.4, which rounds
    // up to 10, so the step is 0.001; span 7.3 in 6 parts gives fraction 1.22 and a step of 1.
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    return (fraction < 1.5 ? 1.0 : fraction < 3.5 ? 2.0 : fraction < 7.5 ? 5.0 : 10.0) * power;
}

// Decimals that tell ticks `step` apart.
int stepDecimals(double step) {
    // Step 0.001 gives ceil(3 - 1e-9) = 3, where the small subtraction stops a log10 just above 3
    // from adding a fourth decimal; 0.002 gives ceil(2.7) = 3; 5 and 20 give 0 and -1, clamped to
    // 0.
    const int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return decimals < 0 ? 0 : (decimals > 12 ? 12 : decimals);
}

// The plot's area in the chart, and a value's place on it.
struct Plot {
    // Pixel edges of the plot inside the chart's client area; the value ranges below start at 0 to
    // 1 in paintChart and each view sets its own.
    int left;
    int top;
    int right;
    int bottom;
    double xLow;
    double xHigh;
    double yLow;
    double yHigh;
};

// Maps xLow to left and xHigh to right; a value far off the range is clamped to ±30000 pixels, so
// the conversion to int stays in range for points that fall outside the plot.
int plotX(const Plot& p, double x) {
    const double at = p.left + (x - p.xLow) / (p.xHigh - p.xLow) * (p.right - p.left);
    return static_cast<int>(std::lround(at < -30000.0 ? -30000.0 : (at > 30000.0 ? 30000.0 : at)));
}

// Screen y grows downward, so yLow lands on bottom and larger values higher up.
int plotY(const Plot& p, double y) {
    const double at = p.bottom - (y - p.yLow) / (p.yHigh - p.yLow) * (p.bottom - p.top);
    return static_cast<int>(std::lround(at < -30000.0 ? -30000.0 : (at > 30000.0 ? 30000.0 : at)));
}

// The drawing objects of one chart paint.
struct ChartTools {
    // All six objects are made at the top of paintChart and deleted at its end, after the
    // context's own objects are selected back.
    HFONT font;
    HPEN axisPen;
    HPEN gridPen;
    HPEN dataPen;
    HPEN markPen;
    HBRUSH barBrush;
};

// The plot's frame, drawn over the grid.
void drawFrame(HDC context, const ChartTools& tools, const Plot& p) {
    // Drawn after the grid, whose lines start one pixel inside at top + 1 and left + 1, so the
    // frame stays solid over them.
    SelectObject(context, tools.axisPen);
    line(context, p.left, p.top, p.left, p.bottom);
    line(context, p.left, p.bottom, p.right, p.bottom);
    line(context, p.right, p.top, p.right, p.bottom);
    line(context, p.left, p.top, p.right, p.top);
}

// Linear ticks along x, labelled below the plot.
void drawLinearXTicks(HDC context, const ChartTools& tools, const Plot& p) {
    // Ticks start at the first multiple of the step at or above xLow; the step * 1e-9 slack keeps
    // a last tick that lands on xHigh from being lost to the rounding of repeated additions.
    const double step = niceStep(p.xHigh - p.xLow, 6);
    const int decimals = stepDecimals(step);
    SetTextAlign(context, TA_CENTER | TA_TOP);
    for (double x = std::ceil(p.xLow / step) * step; x <= p.xHigh + step * 1e-9; x += step) {
        const int at = plotX(p, x);
        SelectObject(context, tools.gridPen);
        line(context, at, p.top + 1, at, p.bottom);
        char label[40];
        // A tick that should be zero but carries rounding residue is printed as 0, not as a tiny
        // or negative number.
        std::snprintf(label, sizeof label, "%.*f", decimals, std::fabs(x) < step * 1e-9 ? 0.0 : x);
        text(context, at, p.bottom + 4, label);
    }
}

// Linear ticks along y, labelled left of the plot.
void drawLinearYTicks(HDC context, const ChartTools& tools, const Plot& p) {
    const double step = niceStep(p.yHigh - p.yLow, 5);
    const int decimals = stepDecimals(step);
    SetTextAlign(context, TA_RIGHT | TA_TOP);
    for (double y = std::ceil(p.yLow / step) * step; y <= p.yHigh + step * 1e-9; y += step) {
        const int at = plotY(p, y);
        SelectObject(context, tools.gridPen);
        line(context, p.left + 1, at, p.right, at);
        char label[40];
        std::snprintf(label, sizeof label, "%.*f", decimals, y);
        // Half the font height up centres the top-aligned label on its grid line.
        text(context, p.left - 4, at - chartFontHeight / 2, label);
    }
}

void drawTitle(HDC context, int width, const char* title) {
    // The view's title sits at the left and the hint at the right edge of the same row.
    SetTextAlign(context, TA_LEFT | TA_TOP);
    text(context, 8, 4, title);
    SetTextAlign(context, TA_RIGHT | TA_TOP);
    text(context, width - 8, 4, viewHintText);
}

void drawNoData(HDC context, const Plot& p) {
    SetTextAlign(context, TA_CENTER | TA_TOP);
    text(context, (p.left + p.right) / 2, (p.top + p.bottom) / 2, noDataText);
}

// The trend's line, a stretch at a time: within one pixel column only the first, lowest,
// highest and last value are drawn, so that an hour of gates costs a few points a column.
struct LineBuilder {
    // The builder gathers points for one Polyline. column is the pixel x being collected, -1000000
    // meaning none is open; columnLow is the largest y seen (the lowest value), columnHigh the
    // smallest y, columnLast the y of the newest point.
    HDC context;
    POINT points[lineChunk];
    int count;
    int column;
    int columnLow;
    int columnHigh;
    int columnLast;
};

void flushLine(LineBuilder& b, bool keepLast) {
    // Two or more points make a polyline; a single point would draw nothing through Polyline,
    // hence the one-pixel line.
    if (b.count >= 2) {
        Polyline(b.context, b.points, b.count);
    } else if (b.count == 1) {
        // A lone gate between two breaks: a dot.
        line(b.context, b.points[0].x, b.points[0].y, b.points[0].x + 1, b.points[0].y);
    }
    // With keepLast the last point starts the next stretch, so a line split over two chunks has no
    // gap where they meet.
    if (keepLast && b.count > 0) {
        b.points[0] = b.points[b.count - 1];
        b.count = 1;
    } else {
        b.count = 0;
    }
}

void addLinePoint(LineBuilder& b, int x, int y) {
    // A full chunk is drawn before the new point goes in, keeping its last point as the join.
    if (b.count == lineChunk) {
        flushLine(b, true);
    }
    b.points[b.count++] = POINT{x, y};
}

void closeColumn(LineBuilder& b) {
    // No column open: nothing to close, as at the start and right after a break.
    if (b.column == -1000000) {
        return;
    }
    // The column's first point went in when it opened, so a column costs at most four points:
    // first, lowest, highest, last, whatever the number of gates in it.
    addLinePoint(b, b.column, b.columnLow);
    addLinePoint(b, b.column, b.columnHigh);
    addLinePoint(b, b.column, b.columnLast);
}

// A view's title, its y axis's label above the plot and its x axis's below it.
void drawLabels(HDC context, int width, const Plot& p, const char* title, const char* yLabel,
                const char* xLabel) {
    drawTitle(context, width, title);
    SetTextAlign(context, TA_LEFT | TA_TOP);
    // The y axis's label sits above the plot, not beside it, since the left margin holds the tick
    // labels.
    text(context, 8, plotTop - chartFontHeight - 6, yLabel);
    SetTextAlign(context, TA_CENTER | TA_TOP);
    text(context, (p.left + p.right) / 2, p.bottom + 18, xLabel);
}

void drawTrend(HDC context, const ChartTools& tools, const StatisticsWindow& view, Plot p) {
    const Trend& trend = view.trend;
    // trendPoint is read with indices 0 to count - 1 over the points within trendSpanMs, oldest at
    // 0 and newest at count - 1 as used below.
    const int32_t count = trendPointsWithin(trend, trendSpanMs);
    if (count == 0) {
        drawFrame(context, tools, p);
        drawNoData(context, p);
        return;
    }
    const uint32_t newest = trendPoint(trend, count, count - 1).timeMs;
    const uint32_t oldest = trendPoint(trend, count, 0).timeMs;
    double low = trendPoint(trend, count, 0).hertz;
    double high = low;
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double f = trendPoint(trend, count, i).hertz;
        low = f < low ? f : low;
        high = f > high ? f : high;
        sum += f;
    }
    // The mean is of the points shown, not of all statistics held; the ppm scale is measured from
    // it.
    const double mean = sum / count;
    // Room above and below the line; a flat line gets a span of a part per million.
    double margin = (high - low) * 0.08;
    // Worked: 999.99 to 1000.01 Hz gives margin 0.0016, so y runs 999.9884 to 1000.0116; a flat
    // line at 1000 Hz gets 0.001 either side instead.
    if (!(margin > 0.0)) {
        margin = mean * 1e-6;
    }
    // Unsigned subtraction of millisecond times stays right across a wrap of the counter. x is
    // seconds before the newest point, the newest at 0; when all points share one time the axis
    // spans the last second.
    const double spanSeconds = (newest - oldest) / 1000.0;
    p.xLow = spanSeconds > 0.0 ? -spanSeconds : -1.0;
    p.xHigh = 0.0;
    p.yLow = low - margin;
    p.yHigh = high + margin;
    drawLinearXTicks(context, tools, p);
    drawLinearYTicks(context, tools, p);
    // The second scale: ppm from the mean of the gates shown.
    const double ppmLow = (p.yLow / mean - 1.0) * 1e6;
    // The right-hand scale shares the plot's y range: each ppm tick is placed at mean * (1 + ppm /
    // 1e6), so 1000 Hz ± 0.0116 Hz reads about ±11.6 ppm.
    const double ppmHigh = (p.yHigh / mean - 1.0) * 1e6;
    const double ppmStep = niceStep(ppmHigh - ppmLow, 5);
    const int ppmDecimals = stepDecimals(ppmStep);
    SetTextAlign(context, TA_LEFT | TA_TOP);
    SelectObject(context, tools.axisPen);
    for (double ppm = std::ceil(ppmLow / ppmStep) * ppmStep; ppm <= ppmHigh + ppmStep * 1e-9;
         ppm += ppmStep) {
        const int at = plotY(p, mean * (1.0 + ppm / 1e6));
        // Short outward marks only; the frequency grid already crosses the plot.
        line(context, p.right, at, p.right + 4, at);
        char label[40];
        std::snprintf(label, sizeof label, "%+.*f", ppmDecimals,
                      std::fabs(ppm) < ppmStep * 1e-9 ? 0.0 : ppm);
        text(context, p.right + 6, at - chartFontHeight / 2, label);
    }
    drawFrame(context, tools, p);

    SelectObject(context, tools.dataPen);
    LineBuilder b = {};
    b.context = context;
    b.column = -1000000;
    for (int32_t i = 0; i < count; ++i) {
        const TrendPoint& point = trendPoint(trend, count, i);
        const int x = plotX(p, -static_cast<double>(newest - point.timeMs) / 1000.0);
        const int y = plotY(p, point.hertz);
        // A break ends the stretch without keeping its last point, so no line bridges the gap
        // between gates on either side.
        if (i > 0 && point.breakBefore != 0) {
            closeColumn(b);
            flushLine(b, false);
            b.column = -1000000;
        }
        // A new pixel column closes the previous one and opens with this point as its first.
        if (x != b.column) {
            closeColumn(b);
            b.column = x;
            b.columnLow = y;
            b.columnHigh = y;
            addLinePoint(b, x, y);
        }
        // The first point of a column also passes through these updates, so a column of one gate
        // adds four equal points.
        b.columnLow = y > b.columnLow ? y : b.columnLow;
        b.columnHigh = y < b.columnHigh ? y : b.columnHigh;
        b.columnLast = y;
    }
    // The last column and the last stretch are drawn here, after the loop.
    closeColumn(b);
    flushLine(b, false);
}

void drawHistogram(HDC context, const ChartTools& tools, const StatisticsWindow& view, Plot p) {
    const Histogram& h = view.histogram;
    if (h.bins == 0) {
        drawFrame(context, tools, p);
        drawNoData(context, p);
        return;
    }
    p.xLow = h.lowHertz;
    // The x axis spans exactly the bins, from lowHertz to lowHertz + bins * binHertz.
    p.xHigh = h.lowHertz + h.bins * h.binHertz;
    p.yLow = 0.0;
    // Ten percent headroom above the tallest bar, so it does not touch the frame.
    p.yHigh = h.largest * 1.1;
    drawLinearXTicks(context, tools, p);
    drawLinearYTicks(context, tools, p);
    // Bars take the axis pen as their outline and the bar brush as their fill.
    SelectObject(context, tools.axisPen);
    SelectObject(context, tools.barBrush);
    for (int32_t bin = 0; bin < h.bins; ++bin) {
        // Empty bins are left blank rather than drawn as zero-height boxes.
        if (h.counts[bin] == 0) {
            continue;
        }
        const int left = plotX(p, h.lowHertz + bin * h.binHertz);
        const int right = plotX(p, h.lowHertz + (bin + 1) * h.binHertz);
        // Rectangle leaves out its right and bottom edges, so +1 makes neighbouring bars share an
        // edge and each bar reach the axis line.
        Rectangle(context, left, plotY(p, h.counts[bin]), right + 1, p.bottom + 1);
    }
    drawFrame(context, tools, p);
}

void drawAllan(HDC context, const ChartTools& tools, const StatisticsWindow& view, Plot p) {
    const StatisticsFigures& f = view.figures;
    double tauLow = 0.0;
    double tauHigh = 0.0;
    double low = 0.0;
    double high = 0.0;
    int32_t shown = 0;
    for (int32_t i = 0; i < f.allanPoints; ++i) {
        const AllanPoint& a = f.allan[i];
        // log10 needs positive values, so points with no terms or with zero, negative or NaN
        // deviation or tau are skipped here and in the drawing loop below.
        if (a.terms == 0 || !(a.deviation > 0.0) || !(a.tauSeconds > 0.0)) {
            continue;
        }
        // The range covers the error bars too: the low bound if positive, the high bound if
        // finite, else the deviation itself.
        const double bottom = a.lowDeviation > 0.0 ? a.lowDeviation : a.deviation;
        const double top = std::isfinite(a.highDeviation) ? a.highDeviation : a.deviation;
        if (shown++ == 0) {
            tauLow = tauHigh = a.tauSeconds;
            low = bottom;
            high = top;
        }
        tauLow = a.tauSeconds < tauLow ? a.tauSeconds : tauLow;
        tauHigh = a.tauSeconds > tauHigh ? a.tauSeconds : tauHigh;
        low = bottom < low ? bottom : low;
        high = top > high ? top : high;
    }
    if (shown == 0) {
        drawFrame(context, tools, p);
        drawNoData(context, p);
        return;
    }
    // Whole decades on both axes, in log10.
    p.xLow = std::floor(std::log10(tauLow));
    // Worked: tau from 0.1 to 10 gives x from -1 to 1; a single tau of 1 gives 0 and 0, widened to
    // 0 to 1, so the range is never empty.
    p.xHigh = std::ceil(std::log10(tauHigh));
    p.xHigh = p.xHigh > p.xLow ? p.xHigh : p.xLow + 1.0;
    p.yLow = std::floor(std::log10(low));
    p.yHigh = std::ceil(std::log10(high));
    p.yHigh = p.yHigh > p.yLow ? p.yHigh : p.yLow + 1.0;
    char label[24];
    SetTextAlign(context, TA_CENTER | TA_TOP);
    for (double decade = p.xLow; decade <= p.xHigh; decade += 1.0) {
        const int at = plotX(p, decade);
        SelectObject(context, tools.gridPen);
        line(context, at, p.top + 1, at, p.bottom);
        // Labels such as 1e-1 and 1e+0 mark each whole decade.
        std::snprintf(label, sizeof label, "1e%+d", static_cast<int>(decade));
        text(context, at, p.bottom + 4, label);
    }
    SetTextAlign(context, TA_RIGHT | TA_TOP);
    for (double decade = p.yLow; decade <= p.yHigh; decade += 1.0) {
        const int at = plotY(p, decade);
        SelectObject(context, tools.gridPen);
        line(context, p.left + 1, at, p.right, at);
        std::snprintf(label, sizeof label, "1e%+d", static_cast<int>(decade));
        text(context, p.left - 4, at - chartFontHeight / 2, label);
    }
    drawFrame(context, tools, p);
    // One point per shown Allan point, joined in order by the data pen after all error bars are
    // drawn.
    POINT points[statisticsMaxTaus];
    int32_t count = 0;
    for (int32_t i = 0; i < f.allanPoints; ++i) {
        const AllanPoint& a = f.allan[i];
        if (a.terms == 0 || !(a.deviation > 0.0) || !(a.tauSeconds > 0.0)) {
            continue;
        }
        const int x = plotX(p, std::log10(a.tauSeconds));
        const int y = plotY(p, std::log10(a.deviation));
        // The error bar, to the top where the interval has no upper bound.
        const int barLow = a.lowDeviation > 0.0 ? plotY(p, std::log10(a.lowDeviation)) : y;
        const int barHigh =
            std::isfinite(a.highDeviation) ? plotY(p, std::log10(a.highDeviation)) : p.top;
        SelectObject(context, tools.markPen);
        line(context, x, barLow, x, barHigh);
        line(context, x - 3, barLow, x + 4, barLow);
        line(context, x - 3, barHigh, x + 4, barHigh);
        // A 5 by 5 pixel square centred on the deviation, filled with the brush still selected.
        Rectangle(context, x - 2, y - 2, x + 3, y + 3);
        points[count++] = POINT{x, y};
    }
    SelectObject(context, tools.dataPen);
    if (count >= 2) {
        Polyline(context, points, count);
    }
}

void paintChart(HWND chart, const StatisticsWindow& view) {
    PAINTSTRUCT paint;
    HDC context = BeginPaint(chart, &paint);
    // BeginPaint gave no context: nothing to draw or to end.
    if (context == nullptr) {
        return;
    }
    RECT client = {};
    GetClientRect(chart, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    ChartTools tools = {makeFont(chartFontHeight, chartFontWidth),
                        CreatePen(PS_SOLID, 1, black),
                        CreatePen(PS_DOT, 1, grey),
                        CreatePen(PS_SOLID, 1, lineBlue),
                        CreatePen(PS_SOLID, 1, markRed),
                        CreateSolidBrush(barBlue)};
    // The context's own font, pen and brush are kept so they can be selected back before the new
    // objects are deleted; an object still selected in a context should not be deleted.
    const HGDIOBJ oldFont = SelectObject(context, tools.font);
    const HGDIOBJ oldPen = SelectObject(context, tools.axisPen);
    const HGDIOBJ oldBrush = SelectObject(context, tools.barBrush);
    const UINT oldAlign = SetTextAlign(context, TA_LEFT | TA_TOP);
    SetTextColor(context, black);
    SetBkColor(context, white);
    // Transparent text so labels do not blank out the grid lines under them.
    SetBkMode(context, TRANSPARENT);

    Plot p = {plotLeft, plotTop, width - plotRightMargin, height - plotBottomMargin, 0.0, 1.0,
              0.0,      1.0};
    // A plot narrower or shorter than 40 pixels draws nothing, not even the title; the window's
    // background shows.
    if (p.right - p.left >= 40 && p.bottom - p.top >= 40) {
        SetTextAlign(context, TA_LEFT | TA_TOP);
        switch (view.view) {
            case ChartView::Trend:
                drawLabels(context, width, p, trendTitle, frequencyAxisLabel, timeAxisLabel);
                // drawLabels leaves the alignment centred; the ppm heading above the right scale
                // needs it left.
                SetTextAlign(context, TA_LEFT | TA_TOP);
                text(context, p.right + 6, plotTop - chartFontHeight - 6, "ppm");
                drawTrend(context, tools, view, p);
                break;
            case ChartView::Histogram:
                drawLabels(context, width, p, histogramTitle, countAxisLabel, frequencyAxisLabel);
                drawHistogram(context, tools, view, p);
                break;
            case ChartView::Allan:
                drawLabels(context, width, p, allanTitle, sigmaAxisLabel, tauAxisLabel);
                drawAllan(context, tools, view, p);
                break;
        }
    }

    // Restored in the reverse of the selections above, then each object made in this paint is
    // deleted.
    SetTextAlign(context, oldAlign);
    SelectObject(context, oldBrush);
    SelectObject(context, oldPen);
    SelectObject(context, oldFont);
    DeleteObject(tools.font);
    DeleteObject(tools.axisPen);
    DeleteObject(tools.gridPen);
    DeleteObject(tools.dataPen);
    DeleteObject(tools.markPen);
    DeleteObject(tools.barBrush);
    // Each early return above comes before BeginPaint succeeds, so every successful BeginPaint
    // reaches this EndPaint.
    EndPaint(chart, &paint);
}

void paintFigures(HWND window, const StatisticsWindow& view) {
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    if (context == nullptr) {
        return;
    }
    FigureLine lines[figureLineCount];
    formatFigureLines(view.figures, lines);
    HFONT font = makeFont(figureFontHeight, figureFontWidth);
    const HGDIOBJ oldFont = SelectObject(context, font);
    SetTextColor(context, black);
    SetBkColor(context, white);
    // Opaque white behind the text, so each value covers its cell fully.
    SetBkMode(context, OPAQUE);
    for (int32_t i = 0; i < figureLineCount; ++i) {
        // One row per line, 18 pixels apart from 6 pixels down; values start at 168, leaving the
        // labels 160 pixels.
        const int y = figureTop + i * figureLineStep;
        text(context, figureLabelX, y, lines[i].label);
        text(context, figureValueX, y, lines[i].value);
    }
    SelectObject(context, oldFont);
    DeleteObject(font);
    EndPaint(window, &paint);
}

// The chart fills the client area under the figures; a new size makes it anew, at the
// new size (the chart draws to its own client area, so it is sized, not scaled).
void layOutChart(StatisticsWindow& view, HWND window, int width, int height) {
    // The figures keep the top statisticsFiguresHeight pixels; the chart gets what is left.
    const int chartHeight = height - statisticsFiguresHeight;
    if (width <= 0 || chartHeight <= 0) {
        return;
    }
    // Only a changed size makes a new chart; repeated WM_SIZE at the same size keep the current
    // one.
    if (view.chart != nullptr && view.chartWidth == width && view.chartHeight == chartHeight) {
        return;
    }
    if (view.chart != nullptr) {
        // Its WM_DESTROY in chartWindowProc clears view.chart and the stored size first, so a
        // failed creation below leaves no stale size.
        DestroyWindow(view.chart);
    }
    view.chart =
        CreateWindowExA(0, chartClassName, "", WS_CHILD | WS_VISIBLE, 0, statisticsFiguresHeight,
                        width, chartHeight, window, nullptr, view.instance, nullptr);
    if (view.chart != nullptr) {
        view.chartWidth = width;
        view.chartHeight = chartHeight;
        ShowWindow(view.chart, SW_SHOW);
    }
}

}  // namespace

bool registerStatisticsClasses(HINSTANCE instance) {
    // Stored so that later windows of both classes are created with this instance.
    program.statisticsWindow.instance = instance;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = statisticsWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = statisticsClassName;
    // Both classes are tried even if the first fails; the result is true only when both
    // registered.
    const bool window = RegisterClassA(&windowClass) != 0;
    // The same structure serves the chart: only the procedure and name change, so both share the
    // arrow cursor and white background.
    windowClass.lpfnWndProc = chartWindowProc;
    windowClass.lpszClassName = chartClassName;
    const bool chart = RegisterClassA(&windowClass) != 0;
    return window && chart;
}

void toggleStatisticsWindow(StatisticsWindow& view, const Statistics& statistics,
                            StatisticsScratch& scratch) {
    // A second toggle closes an open window instead of opening another.
    if (view.window != nullptr) {
        closeStatisticsWindow(view);
        return;
    }
    // The figures as they are now, before the first paint.
    refreshStatisticsFigures(view, statistics, scratch);
    // No owner: the window comes and goes on its own, and the main window's end closes it
    // (see mainWindowProc).
    HWND window =
        CreateWindowExA(0, statisticsClassName, statisticsWindowTitle, WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, statisticsWindowWidth, statisticsWindowHeight,
                        nullptr, nullptr, view.instance, nullptr);
    // On failure view.window stays null, so the next toggle tries again.
    if (window == nullptr) {
        return;
    }
    view.window = window;
    ShowWindow(window, SW_SHOW);
}

void closeStatisticsWindow(StatisticsWindow& view) {
    if (view.window != nullptr) {
        // DestroyWindow sends WM_DESTROY, where view.window and the chart are cleared.
        DestroyWindow(view.window);
    }
}

void cycleChartView(StatisticsWindow& view) {
    // Steps to the next view and wraps from the last back to the view numbered 0; only the chart
    // is repainted, since the figures do not depend on the view.
    view.view = static_cast<ChartView>((static_cast<int32_t>(view.view) + 1) % chartViewCount);
    if (view.chart != nullptr) {
        InvalidateRect(view.chart, nullptr, TRUE);
    }
}

LRESULT CALLBACK statisticsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Both procedures use the one view held in program, so a single statistics window is supported
    // at a time.
    StatisticsWindow& view = program.statisticsWindow;
    switch (message) {
        case WM_CREATE: {
            RECT client = {};
            GetClientRect(window, &client);
            // WM_CREATE arrives inside CreateWindowExA, before view.window is set, so the chart is
            // laid out against this handle directly.
            layOutChart(view, window, client.right - client.left, client.bottom - client.top);
            break;
        }
        case WM_SIZE:
            // WM_SIZE carries the new client width and height in lParam's low and high words.
            layOutChart(view, window, LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_PAINT:
            paintFigures(window, view);
            // Painted: DefWindowProcA would find nothing left to do.
            return 0;
        case WM_CHAR:
            if (wParam == 's' || wParam == 'S') {
                // The same key as the menu's statistics toggle closes the window from inside it.
                DestroyWindow(window);
                return 0;
            }
            if (wParam == 'c' || wParam == 'C') {
                clearStatisticsByUser(view, program.statistics, program.statisticsScratch);
            } else if (wParam == ' ' || wParam == 'v' || wParam == 'V') {
                cycleChartView(view);
            }
            break;
        case WM_DESTROY:
            // The chart goes with its window; only the program's end or the user closes
            // this one, and neither ends anything else.
            if (view.chart != nullptr) {
                DestroyWindow(view.chart);
            }
            // Cleared only when this is still the stored window, so a late destroy of another
            // handle does not lose it.
            if (view.window == window) {
                view.window = nullptr;
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK chartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StatisticsWindow& view = program.statisticsWindow;
    switch (message) {
        case WM_PAINT:
            paintChart(window, view);
            return 0;
        // A click anywhere on the chart steps to the next view, as the hint in its title row says.
        case WM_LBUTTONDOWN:
            cycleChartView(view);
            break;
        case WM_DESTROY:
            if (view.chart == window) {
                view.chart = nullptr;
                // The stored size is reset so the next layOutChart creates a new chart whatever
                // its size.
                view.chartWidth = 0;
                view.chartHeight = 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
