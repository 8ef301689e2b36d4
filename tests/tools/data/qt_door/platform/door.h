// A platform header that brings a Qt header along.
#pragma once
#include <QtCore/QRect>
