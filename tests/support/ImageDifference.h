#pragma once

// How far two renderings of the same picture lie apart, to compare a fast way
// of painting with the plain one. Per pixel, the difference is the largest of
// the red, green and blue differences (0 ... 255). Antialiasing moves colour
// by a pixel or so along edges; averaged over 3 x 3 pixels (about what the eye
// takes in as one spot at normal viewing distance) such shifts mostly cancel,
// and averaged over 16 x 16 pixels (the tint of an area) they vanish, while a
// wrong colour over an area stays.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

struct ImageDifference
{
    int largest = 0;          // largest pixel difference
    double mean = 0;          // mean pixel difference
    double spotMean = 0;      // mean difference of 3 x 3 averages
    double spotLargest = 0;   // largest difference of 3 x 3 averages
    double spotsOver16 = 0;   // share (0 ... 1) of 3 x 3 averages more than 16 apart
    QPoint largestSpotAt;     // centre of the 3 x 3 average furthest apart
    double areaLargest = 0;   // largest difference of the averages of 16 x 16 tiles
    QPoint largestAreaAt;     // top left corner of that tile
};

inline ImageDifference imageDifference(const QImage& first, const QImage& second)
{
    ImageDifference result;
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size() || a.isNull()) {
        result.largest = 255;
        result.mean = result.spotMean = result.spotLargest = 255;
        result.spotsOver16 = 1;
        return result;
    }
    const int width = a.width();
    const int height = a.height();
    auto channel = [](QRgb pixel, int c) { return c == 0 ? qRed(pixel) : (c == 1 ? qGreen(pixel) : qBlue(pixel)); };
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(channel(la[x], c) - channel(lb[x], c)));
            result.largest = std::max(result.largest, d);
            sum += d;
        }
    }
    result.mean = sum / double(qMax(1, width * height));
    double spotSum = 0;
    qint64 spots = 0;
    qint64 over16 = 0;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            double d = 0;
            for (int c = 0; c < 3; ++c) {
                int s = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y + dy));
                    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y + dy));
                    for (int dx = -1; dx <= 1; ++dx)
                        s += channel(la[x + dx], c) - channel(lb[x + dx], c);
                }
                d = std::max(d, std::abs(s) / 9.0);
            }
            spotSum += d;
            ++spots;
            over16 += d > 16 ? 1 : 0;
            if (d > result.spotLargest) {
                result.spotLargest = d;
                result.largestSpotAt = QPoint(x, y);
            }
        }
    }
    for (int top = 0; top + 16 <= height; top += 16) {
        for (int left = 0; left + 16 <= width; left += 16) {
            double d = 0;
            for (int c = 0; c < 3; ++c) {
                int s = 0;
                for (int y = top; y < top + 16; ++y) {
                    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
                    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
                    for (int x = left; x < left + 16; ++x)
                        s += channel(la[x], c) - channel(lb[x], c);
                }
                d = std::max(d, std::abs(s) / 256.0);
            }
            if (d > result.areaLargest) {
                result.areaLargest = d;
                result.largestAreaAt = QPoint(left, top);
            }
        }
    }
    result.spotMean = spots ? spotSum / double(spots) : 0;
    result.spotsOver16 = spots ? double(over16) / double(spots) : 0;
    return result;
}
