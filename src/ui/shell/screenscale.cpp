/*
 * The first size() call reads the provider once, falling back to unknownSize when it is unset or
 * gives an empty size, and keeps that size until reset().
 */
#include "ui/shell/screenscale.h"

#include <algorithm>
#include <cmath>

namespace zarvo {

ScreenScale &ScreenScale::instance()
{
    static ScreenScale scale;
    return scale;
}

QSizeF ScreenScale::size()
{
    if (!m_size) {
        QSizeF s = m_provider ? m_provider() : QSizeF();
        if (s.isEmpty())
            s = unknownSize;
        m_size = s;
    }
    return *m_size;
}

double ScreenScale::widthFactor() { return size().width() / designWidth; }
double ScreenScale::heightFactor() { return size().height() / designHeight; }

// Example: on 312 x 812 the width factor 0.8 is the smaller one, so sq(11) truncates 8.8 to 8.
int ScreenScale::sq(double value) { return static_cast<int>(std::trunc(value * std::min(widthFactor(), heightFactor()))); }

}  // namespace zarvo
