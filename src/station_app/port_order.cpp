#include "station_app/port_order.h"

#include <QList>
#include <algorithm>

namespace tovikdfu::station_app {
namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The path as runs of digits and runs of anything else: port numbers wherever the system's form
// puts them ("1-1.10" on Linux, "USB(4)#USB(10)" on Windows).
QList<QStringView> Parts(QStringView path) {
  QList<QStringView> parts;
  qsizetype start = 0;
  for (qsizetype at = 1; at <= path.size(); ++at) {
    if (at == path.size() || IsDigit(path[at]) != IsDigit(path[at - 1])) {
      parts.append(path.sliced(start, at - start));
      start = at;
    }
  }
  return parts;
}

bool IsNumber(QStringView part) { return !part.isEmpty() && IsDigit(part.front()); }

std::strong_ordering TextOrder(QStringView a, QStringView b) {
  return a.compare(b) <=> 0;
}

// Numbers by their digits without leading zeros, so that no port number is too long to compare.
std::strong_ordering NumberOrder(QStringView a, QStringView b) {
  auto significant = [](QStringView number) {
    const qsizetype zeros =
        std::find_if(number.begin(), number.end(), [](QChar c) { return c != u'0'; }) -
        number.begin();
    return number.sliced(zeros);
  };
  const QStringView x = significant(a);
  const QStringView y = significant(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  return TextOrder(x, y);
}

std::strong_ordering PartOrder(QStringView a, QStringView b) {
  const bool aNumber = IsNumber(a);
  const bool bNumber = IsNumber(b);
  if (aNumber && bNumber) return NumberOrder(a, b);
  if (aNumber != bNumber)
    return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
  return TextOrder(a, b);
}

}  // namespace

std::strong_ordering ComparePortPaths(QStringView a, QStringView b) {
  if (a.isEmpty() != b.isEmpty()) {
    return a.isEmpty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const QList<QStringView> aParts = Parts(a);
  const QList<QStringView> bParts = Parts(b);
  const std::strong_ordering order = std::lexicographical_compare_three_way(
      aParts.begin(), aParts.end(), bParts.begin(), bParts.end(), PartOrder);
  // Paths the same but for a number's leading zeros, or a separator, still have an order.
  return order != 0 ? order : TextOrder(a, b);
}

}  // namespace tovikdfu::station_app
