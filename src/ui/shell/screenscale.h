#pragma once

#include <QSizeF>

#include <functional>
#include <optional>

namespace zarvo {

// Screen scaling: horizontal sizes by width / 390, vertical sizes by (height - safe-area
// insets) / 801, square sizes by the smaller factor (the result truncated to a whole number).
// The window size is read once, at the first query; 312 x 812 when unknown.
class ScreenScale
{
public:
    static constexpr double designWidth = 390.0;
    static constexpr double designHeight = 801.0;
    static constexpr QSizeF unknownSize{312.0, 812.0};

    // Gives the window size (minus safe-area insets); an empty size counts as unknown.
    void setSizeProvider(std::function<QSizeF()> provider) { m_provider = std::move(provider); }
    // Forget the size read so far (tests).
    void reset() { m_size.reset(); }

    double widthFactor();
    double heightFactor();
    double w(double value) { return value * widthFactor(); }
    double h(double value) { return value * heightFactor(); }
    int sq(double value);

    static ScreenScale &instance();

private:
    QSizeF size();
    std::function<QSizeF()> m_provider;
    std::optional<QSizeF> m_size;
};

}  // namespace zarvo
