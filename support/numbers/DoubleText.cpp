// Fixed-point text of floating-point numbers.
#include "support/numbers/DoubleText.h"

#include <algorithm>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>

namespace ZuvoSrv {

std::string double_to_string(double x, std::uint64_t precision, bool trim)
{
    // Fixed notation with precision 0 prints no point; raising it to 1 keeps a point in the text
    // for the trimming below.
    if (precision == 0) {
        precision = 1;
    }
    std::ostringstream stream;
    // The classic locale guarantees '.' as the decimal point, which the trim searches for.
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(
        static_cast<std::streamsize>(std::min<std::uint64_t>(precision, std::numeric_limits<std::streamsize>::max())));
    stream << x;
    std::string text = stream.str();
    if (!trim) {
        return text;
    }
    const auto point = text.find('.');
    if (point == std::string::npos) {
        return text;
    }
    // With precision 2, 30 prints "30.00": the last non-'0' is the point, so the text becomes
    // "30"; 1.5 prints "1.50" and becomes "1.5".
    const auto lastKept = text.find_last_not_of('0');
    // lastKept >= point because the point itself is not '0'.
    text.erase(lastKept == point ? point : lastKept + 1);
    return text;
}

} // namespace ZuvoSrv
