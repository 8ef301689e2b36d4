// The user's number format, as the VCL's format settings give it. Free of
// Qt.
#pragma once

// The decimal separator of the user's locale, asked afresh on every call;
// '.' when the locale's is not one ASCII character.
char DecimalSeparator();
