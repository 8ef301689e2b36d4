// QImage named in a comment, and "QPoint" in a text, are left alone.
#include <queue>
#include "platform/clean.h"
const char* kText = "QPoint";
void f(QImage& image);
int g() { return Qt::AlignLeft; }
