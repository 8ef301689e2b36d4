// The error model: the common error codes, the raised exError and its raise
// routines, error texts and their localisation hook, and cException, the base
// of every class that logs what its operations caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/qsf_base_object.h"
#include "core/qsf_platform.h"

// Common error codes (0..298). Each unit with codes of its own numbers them
// from 299 up or from -1 down and supplies its own error-text function.
enum : int32_t {
  errNone = 0,
  errFileNF = 2,
  errPathNF = 3,
  errTMOpenFiles = 4,
  errAccessDenied = 5,
  errBadHandle = 6,
  errExecMemory = 8,
  errBadMode = 12,
  errBadDrive = 15,
  errDiskRead = 100,
  errDiskWrite = 101,
  errFileNAssign = 102,
  errFileNOpen = 103,
  errFileNOInput = 104,
  errFileNOOutput = 105,
  errInvNumFormat = 106,
  errWrProtect = 150,
  errDriveNReady = 152,
  errBadCRC = 154,
  errDiskSeek = 156,
  errSectorNF = 158,
  errPrOffLine = 159,
  errHrdwFailure = 162,
  errEDivByZero = 200,
  errERangeError = 201,
  errEStackOverflow = 202,
  errNEnoughMem = 203,
  errEInvalidPointer = 204,
  errEOverflow = 205,
  errEUnderflow = 206,
  errEInvalidOp = 207,
  errEAbstractError = 210,
  errEIntOverflow = 215,
  errEAccessViolation = 216,
  errEControlC = 217,
  errEPrivilege = 218,
  errEInvalidCast = 219,
  errEVarErrTypeCast = 220,
  errEVarErrOperation = 221,
  errEVarErrNoDisp = 222,
  errEVarErrVarArr = 223,
  errEVarErrNotArr = 224,
  errEVarErrBounds = 225,
  errTLSInit = 226,
  errEAssertionFailed = 227,
  errEIntfCastError = 228,
  errSafeCall = 229,
  errEAbort = 256,
  errEHeapException = 257,
  errEInOutError = 258,
  errEIntError = 259,
  errEInvalidArgument = 260,
  errEZeroDivide = 261,
  errEMathError = 262,
  errEConvertError = 263,
  errEVariantError = 264,
  errEPropReadOnly = 265,
  errEPropWriteOnly = 266,
  errEPackageError = 267,
  errEWin32Error = 268,
  errEExternalException = 269,
  errEExternal = 270,
  errUnknownException = 271,
  errArrayNullChunk = 272,
  errArrayNoDataSpace = 273,
  errArrayCloneNew = 274,
  errArrayCloneAppend = 275,
  errArrayCloneCopy = 276,
  errArrayWrite = 277,
  errArrayRead = 278,
  errPreCondition = 279,
  errPostCondition = 280,
  errInvariant = 281,
  errWinAPICall = 282,
  errX11Call = 283,
  errCarbonCall = 284,
  errRTLCall = 285,
  errZLibCall = 286,
  errQSFCall = 287,
  errSubFnCall = 288,
  errCallbackCall = 289,
  errMethodCall = 290,
  errPrivateCall = 291,
  errProtectedCall = 292,
  errAbstractCall = 293,
  errRunTime = 294,
  errNotExpected = 295,
  errAlgorithmBreak = 296,
  errProgressBreak = 297,
  errLast_qsf_base = 298,
};

class cExceptionString;

// An error-text function makes the text of a code; the caller owns the result.
using tErrorTextFunc = std::unique_ptr<cExceptionString> (*)(int32_t code);

// A place in the code: where an error was raised or logged.
struct rCodePlace {
  const char* file = nullptr;
  const char* function = nullptr;
  uint32_t line = 0;

  // The place of the caller, when used as a default argument. The compiler
  // builtins serve both GCC and clang (whose std::source_location needs a
  // newer library than clang 14 brings).
  static constexpr rCodePlace Here(const char* file = __builtin_FILE(),
                                   const char* function = __builtin_FUNCTION(),
                                   uint32_t line = __builtin_LINE()) {
    return rCodePlace{file, function, line};
  }
  bool Empty() const { return file == nullptr && line == 0; }
};

// One caught exception, as an exception log keeps it.
struct rExceptionLog {
  int32_t code = 0;
  tErrorTextFunc error_text = nullptr;
  rCodePlace address;  // the raise site
  rCodePlace caller;   // where it was logged
  rDate date{};
  rTime time{};
  std::string text;  // the exception's message
  uint8_t flag = 0;
  intptr_t extra = 0;  // no operating-system exception records on this platform: always 0
};

// The framework's raised error.
class exError : public std::exception {
 public:
  exError(int32_t code, tErrorTextFunc error_text, std::string_view message, rCodePlace address);

  const char* what() const noexcept override { return mMessage.c_str(); }
  int32_t Code() const { return mRecord.code; }
  const std::string& Message() const { return mMessage; }
  // The record fields; text stays empty in the exception itself.
  const rExceptionLog& Record() const { return mRecord; }

 private:
  rExceptionLog mRecord;
  std::string mMessage;
};

// Raise routines: the message is tag + detail + place, trimmed.
[[noreturn]] void raise_error(int32_t code, std::string_view tag, std::string_view detail = {},
                              std::string_view place = {}, rCodePlace loc = rCodePlace::Here());
[[noreturn]] void raise_contract_error(int32_t code, std::string_view tag, std::string_view detail = {},
                                       std::string_view place = {}, rCodePlace loc = rCodePlace::Here());
[[noreturn]] void raise_unit_error(int32_t code, tErrorTextFunc error_text, std::string_view tag,
                                   std::string_view detail = {}, std::string_view place = {},
                                   rCodePlace loc = rCodePlace::Here());

class cExceptionString : public cBase {
 public:
  cExceptionString(int32_t code, tErrorTextFunc error_text) : mCode(code), mErrorText(error_text) {}
  bool Identify(int32_t id) const override { return id == id_cExceptionString || cBase::Identify(id); }

  void SetText(std::string_view name, std::string_view text);
  int32_t Code() const { return mCode; }
  tErrorTextFunc ErrorTextFunc() const { return mErrorText; }
  const std::string& Name() const { return mName; }
  const std::string& Text() const { return mText; }
  bool Filled() const { return mFilled; }

 private:
  int32_t mCode;
  tErrorTextFunc mErrorText;
  std::string mName;
  std::string mText;
  bool mFilled = false;
};

// Texts of the common codes 0..298; unfilled for any other code.
std::unique_ptr<cExceptionString> base_error_text(int32_t code);

// The error texts of units with their own codes are built by this helper: codes
// outside [first, last] go to base_error_text; a code of the unit's own with a
// name in the table gets its name and English text (through translate_text).
struct rErrorTextEntry {
  int32_t code;
  const char* name;
  const char* text;
};
std::unique_ptr<cExceptionString> unit_error_text(int32_t code, tErrorTextFunc self, int32_t first,
                                                  int32_t last, const rErrorTextEntry* table, size_t count);

// The localisation hook. A translator sets *keep_default non-zero to keep the
// default text, or clears it and fills result.
using tTranslator = void (*)(int32_t id, int32_t* keep_default, int32_t a, int32_t b, std::string& result);
extern tTranslator gTranslator;
std::string translate_text(int32_t id, std::string_view default_text, int32_t a, int32_t b);

// Code of a C++ exception that is not an exError (an exError gives its own).
// nullptr means the exception being handled; outside a handler the answer is 271.
int32_t exception_to_code(const std::exception* exception = nullptr);
std::exception_ptr exception_current();

class cExceptionLog;

// Base of every framework class that keeps an exception log.
class cException : public cBase {
 public:
  cException();
  ~cException() override;
  bool Identify(int32_t id) const override { return id == id_cException || cBase::Identify(id); }

  // The log, or nullptr until the first exception is logged.
  cExceptionLog* ExceptionLog() const { return mLog.get(); }
  cExceptionLog& EnsureExceptionLog();

 private:
  std::unique_ptr<cExceptionLog> mLog;
};

void exception_log_append(const std::exception& exception, cExceptionLog* log, rCodePlace caller = {},
                          rCodePlace loc = rCodePlace::Here());
// Logs into a cException's own log (created on first use) or into a cExceptionLog
// itself; any other object is ignored.
void log_exception(const std::exception& exception, cBase* object, rCodePlace loc = rCodePlace::Here());

// The public-operation convention: run body; a std::exception it raises is
// logged into self and the failure value returned instead.
template <class R, class F>
R guard(cBase* self, R failure, F&& body, rCodePlace loc = rCodePlace::Here()) {
  try {
    return body();
  } catch (const std::exception& e) {
    log_exception(e, self, loc);
    return failure;
  }
}

// Progress of a long operation (codecs, filters): the object doing the work and
// the share done in percent. A false answer stops the work with
// errProgressBreak (297).
using tProgressCallback = std::function<bool(cBase* object, double percent)>;
