// A platform header free of Qt, which only forward-declares a Qt class.
#pragma once
class QWidget;
