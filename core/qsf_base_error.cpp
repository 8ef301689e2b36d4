// The error model: the raised exError, exception logs and error texts.
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <typeinfo>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_text.h"
#include "core/qsf_platform.h"

namespace {

// The common codes with their names and English texts.
const rErrorTextEntry kBaseErrorTexts[] = {
    {0, "errNone", "Error Code Zero."},
    {2, "errFileNF", "File not found."},
    {3, "errPathNF", "Invalid file name."},
    {4, "errTMOpenFiles", "Too many open files."},
    {5, "errAccessDenied", "Access denied."},
    {6, "errBadHandle", "Invalid file handle."},
    {8, "errExecMemory", "Not enough memory to run the program."},
    {12, "errBadMode", "Invalid file access mode."},
    {15, "errBadDrive", "Invalid drive number."},
    {100, "errDiskRead", "Attempt to read past the end of the file."},
    {101, "errDiskWrite", "Disk becomes full."},
    {102, "errFileNAssign", "File variable was not assigned a name."},
    {103, "errFileNOpen", "File is not open."},
    {104, "errFileNOInput", "File is not open for input."},
    {105, "errFileNOOutput", "File is not open for output."},
    {106, "errInvNumFormat", "Invalid numeric format."},
    {150, "errWrProtect", "Disk is write-protected."},
    {152, "errDriveNReady", "Drive is not ready."},
    {154, "errBadCRC", "CRC error in data."},
    {156, "errDiskSeek", "Disk seek error."},
    {158, "errSectorNF", "Sector not found."},
    {159, "errPrOffLine", "Printer is out of paper or off line."},
    {162, "errHrdwFailure", "Hardware failure."},
    {200, "errEDivByZero", "Integer division by zero."},
    {201, "errERangeError", "Value out of range."},
    {202, "errEStackOverflow", "Stack overflow."},
    {203, "errNEnoughMem", "Not enough free memory in the system."},
    {204, "errEInvalidPointer", "Invalid pointer operation."},
    {205, "errEOverflow", "Floating point overflow."},
    {206, "errEUnderflow", "Floating point underflow."},
    {207, "errEInvalidOp", "Invalid floating point operation."},
    {210, "errEAbstractError", "Call of an abstract method."},
    {215, "errEIntOverflow", "Integer overflow."},
    {216, "errEAccessViolation",
     "Reference to nil pointer or Write to a code page or Access a memory address for which there is no "
     "virtual "
     "memory allocated."},
    {217, "errEControlC", "Control-C was pressed."},
    {218, "errEPrivilege", "Privileged instruction."},
    {219, "errEInvalidCast", "Invalid type cast."},
    {220, "errEVarErrTypeCast", "Invalid variant type conversion."},
    {221, "errEVarErrOperation", "Invalid variant operation."},
    {222, "errEVarErrNoDisp", "Variant method call is not supported."},
    {223, "errEVarErrVarArr", "Variant is not an array."},
    {224, "errEVarErrNotArr", "Variant array expected."},
    {225, "errEVarErrBounds", "Variant array index out of bounds."},
    {226, "errTLSInit", "Thread-local storage could not be initialised."},
    {227, "errEAssertionFailed", "Assertion failed."},
    {228, "errEIntfCastError", "Interface not supported."},
    {229, "errSafeCall", "Error in a safecall method."},
    {256, "errEAbort", "Operation aborted."},
    {257, "errEHeapException", "Heap error."},
    {258, "errEInOutError", "Input/output error."},
    {259, "errEIntError", "Integer arithmetic error."},
    {260, "errEInvalidArgument", "Invalid argument."},
    {261, "errEZeroDivide", "Floating point division by zero."},
    {262, "errEMathError", "Floating point arithmetic error."},
    {263, "errEConvertError", "Conversion error."},
    {264, "errEVariantError", "Variant error."},
    {265, "errEPropReadOnly", "Property is read-only."},
    {266, "errEPropWriteOnly", "Property is write-only."},
    {267, "errEPackageError", "Package error."},
    {268, "errEWin32Error", "Operating system error."},
    {269, "errEExternalException", "External exception."},
    {270, "errEExternal", "Exception wich captures Windows exception record."},
    {271, "errUnknownException", "Unknown ErrorCode."},
    {272, "errArrayNullChunk", "Algorithm logic error."},
    {273, "errArrayNoDataSpace", "Failure to allocate data entry memory."},
    {274, "errArrayCloneNew", "Clone failed due to the new instance copy is NULL."},
    {275, "errArrayCloneAppend", "Clone failed when trying to duplicate the number of entries."},
    {276, "errArrayCloneCopy", "Clone failed when copying the content of entries."},
    {277, "errArrayWrite", "A failure to write cArray into the flow."},
    {278, "errArrayRead", "A failure to read cArray from the flow."},
    {279, "errPreCondition", "Pre-conditions for the invoked method have not been met."},
    {280, "errPostCondition", "Invoked method didn't delivered promissed results."},
    {281, "errInvariant", "Condition which must always be true is false."},
    {282, "errWinAPICall",
     "WinAPI call was unsuccessfull. GetLastError should contain Windows extended error information."},
    {283, "errX11Call", "X11 library call was unsuccessfull."},
    {284, "errCarbonCall", "Carbon Framework call was unsuccessfull."},
    {285, "errRTLCall", "Run Time Library call was unsuccessfull."},
    {286, "errZLibCall", "ZLib Library call was unsuccessfull."},
    {287, "errQSFCall", "Quayside AF function call was unsuccessfull."},
    {288, "errSubFnCall", "Local subfunction call was unsuccessfull."},
    {289, "errCallbackCall", "Call of the provided function was unsuccessfull."},
    {290, "errMethodCall", "The method call was unsuccessfull."},
    {291, "errPrivateCall", "Call of the private method was unsuccessfull."},
    {292, "errProtectedCall", "Call of the protected method was unsuccessfull."},
    {293, "errAbstractCall", "An abstract method call which should be overriden by descendant."},
    {294, "errRunTime", "User application failed at some point."},
    {295, "errNotExpected", "Unexpected condition causing function to generally fail."},
    {296, "errAlgorithmBreak", "Natural exit condition of algorithm (not error)."},
    {297, "errProgressBreak", "Processing stopped by user (not error)."},
    {298, "errLast_qsf_base", "[qsf_base] Last Code of the unit for the errXxx constants."},
};

// The parts are joined without separators, so the blanks between them must come from the caller;
// only the ends are trimmed. "Open: " and "no file" give "Open: no file".
std::string make_message(std::string_view tag, std::string_view detail, std::string_view place) {
  std::string message;
  message.reserve(tag.size() + detail.size() + place.size());
  message.append(tag).append(detail).append(place);
  return str_trim(message);
}

// An exError keeps the code, place, date and time of its raise, and its message is filled in here
// because its own record leaves text empty. A foreign exception gets a mapped code and the time of
// logging.
rExceptionLog record_of(const std::exception& exception, rCodePlace loc) {
  if (auto* error = dynamic_cast<const exError*>(&exception)) {
    rExceptionLog record = error->Record();
    record.text = error->Message();
    return record;
  }
  rExceptionLog record;
  record.code = exception_to_code(&exception);
  record.error_text = base_error_text;
  // A foreign exception carries no raise site; the handler's place stands in.
  record.address = loc;
  datetime_local_now(record.date, record.time);
  return record;
}

}  // namespace

// The message is trimmed here too, so an exError built without the raise routines follows the same
// rule. The record's caller stays empty until the error is logged.
exError::exError(int32_t code, tErrorTextFunc error_text, std::string_view message, rCodePlace address)
    : mMessage(str_trim(message)) {
  mRecord.code = code;
  mRecord.error_text = error_text;
  mRecord.address = address;
  // The date and the time of one clock reading, so the two never straddle midnight.
  datetime_local_now(mRecord.date, mRecord.time);
}

// The default loc is evaluated at the call, so the record names the place that called this
// routine. If building the message runs out of memory, std::bad_alloc leaves instead of the
// exError.
void raise_error(int32_t code, std::string_view tag, std::string_view detail, std::string_view place,
                 rCodePlace loc) {
  throw exError(code, base_error_text, make_message(tag, detail, place), loc);
}

// Works as raise_error does, with the common error texts; the separate name marks contract
// failures at the call.
void raise_contract_error(int32_t code, std::string_view tag, std::string_view detail, std::string_view place,
                          rCodePlace loc) {
  throw exError(code, base_error_text, make_message(tag, detail, place), loc);
}

// A null error_text falls back to base_error_text, so errors raised here carry a callable text
// function.
void raise_unit_error(int32_t code, tErrorTextFunc error_text, std::string_view tag, std::string_view detail,
                      std::string_view place, rCodePlace loc) {
  throw exError(code, error_text ? error_text : base_error_text, make_message(tag, detail, place), loc);
}

void cExceptionString::SetText(std::string_view name, std::string_view text) {
  mName = name;
  mText = text;
  // Set last, so an assignment that throws does not leave the object marked as filled for the
  // first time.
  mFilled = true;
}

namespace {

// A text object of the given function, filled when the code has a table row.
std::unique_ptr<cExceptionString> text_from_table(int32_t code, tErrorTextFunc self,
                                                  const rErrorTextEntry* table, size_t count) {
  // The object is made before the lookup, so a code without a row still gives a non-null result
  // with its code and function set and Filled() false.
  auto result = std::make_unique<cExceptionString>(code, self);
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) {
      // The table's English text is the default handed to the localisation hook; the symbolic name
      // is not translated.
      result->SetText(table[i].name, translate_text(0, table[i].text, 0, 0));
      break;
    }
  }
  return result;
}

}  // namespace

// Both bounds are inclusive and first must be the lower one, also for negative codes: -20 and -1,
// not -1 and -20. With bounds 299 and 310, code 203 gets its common text, while 305 without a row
// gives an unfilled object that still names self as its text function.
std::unique_ptr<cExceptionString> unit_error_text(int32_t code, tErrorTextFunc self, int32_t first,
                                                  int32_t last, const rErrorTextEntry* table, size_t count) {
  if (code < first || code > last) return base_error_text(code);
  return text_from_table(code, self, table, count);
}

// Passes itself as the text function, so the result's ErrorTextFunc leads back here. Gaps in the
// table count as unknown too: code 1 has no row and comes back unfilled.
std::unique_ptr<cExceptionString> base_error_text(int32_t code) {
  // Codes outside the common range stay unfilled here.
  return text_from_table(code, base_error_text, kBaseErrorTexts,
                         sizeof(kBaseErrorTexts) / sizeof(kBaseErrorTexts[0]));
}

// The returned pointer shares ownership, so the exception can outlive its handler. Outside a
// handler it is null.
std::exception_ptr exception_current() {
  return std::current_exception();
}

// Maps by dynamic type, and the first matching test wins, so a derived class has to be tested
// before its base.
int32_t exception_to_code(const std::exception* exception) {
  if (exception == nullptr) {
    std::exception_ptr current = std::current_exception();
    if (!current) return errUnknownException;
    try {
      // An exception_ptr cannot be inspected directly; rethrowing it inside this try gives back a
      // typed reference.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      // The pointer is non-null here, so the recursion goes one level deep and no further.
      return exception_to_code(&e);
    } catch (...) {
      // Reached by thrown values outside std::exception, such as an int.
      return errUnknownException;
    }
  }
  const std::exception* e = exception;
  // Comes first because an exError already knows its code, which may be a unit's own code outside
  // the common range.
  if (auto* error = dynamic_cast<const exError*>(e)) return error->Code();
  // Heap errors first, then input/output, ranges and arithmetic, casts and
  // conversions, then the operating system; anything else is unknown.
  if (dynamic_cast<const std::bad_alloc*>(e)) return errNEnoughMem;
  // Must stay ahead of the std::system_error test: ios_base::failure derives from it in the C++11
  // library and would otherwise be reported as errEExternal.
  if (dynamic_cast<const std::ios_base::failure*>(e)) return errEInOutError;
  // Numeric parsing can end in two codes: std::stoi throws out_of_range for a number too large,
  // giving 201 here, and invalid_argument for text without a number, giving 263 below.
  if (dynamic_cast<const std::out_of_range*>(e)) return errERangeError;
  if (dynamic_cast<const std::range_error*>(e)) return errERangeError;
  if (dynamic_cast<const std::length_error*>(e)) return errERangeError;
  if (dynamic_cast<const std::overflow_error*>(e)) return errEIntOverflow;
  if (dynamic_cast<const std::underflow_error*>(e)) return errEUnderflow;
  if (dynamic_cast<const std::domain_error*>(e)) return errEInvalidOp;
  // Also catches classes derived from std::bad_cast, such as std::bad_any_cast.
  if (dynamic_cast<const std::bad_cast*>(e)) return errEInvalidCast;
  if (dynamic_cast<const std::bad_typeid*>(e)) return errEInvalidCast;
  if (dynamic_cast<const std::invalid_argument*>(e)) return errEConvertError;
  // Thrown when an empty std::function is called, the nearest match to calling a method without a
  // body.
  if (dynamic_cast<const std::bad_function_call*>(e)) return errEAbstractError;
  // Takes the remaining system errors, including std::filesystem::filesystem_error, which derives
  // from this class.
  if (dynamic_cast<const std::system_error*>(e)) return errEExternal;
  // A plain std::runtime_error or std::logic_error ends here as 271, because only their more
  // specific descendants are tested above.
  return errUnknownException;
}

// Constructor and destructor are defined here because the unique_ptr member needs the complete
// cExceptionLog to delete it, and the class header only declares that type.
cException::cException() = default;
cException::~cException() = default;

// Creates the log on first use, so objects that log nothing carry just a null pointer. The
// allocation may throw, in which case mLog stays null and a later call can try again. The
// reference is valid as long as the owner lives.
cExceptionLog& cException::EnsureExceptionLog() {
  if (!mLog) mLog = std::make_unique<cExceptionLog>();
  return *mLog;
}

bool cExceptionLog::AppendRecord(const rExceptionLog& record) {
  // Copy first: only the copy can fail, and it fails before anything is dropped.
  rExceptionLog copy(record);
  // std::move picks the rvalue overload; passing the plain copy would select this same function
  // and recurse without end.
  return AppendRecord(std::move(copy));
}

bool cExceptionLog::AppendRecord(rExceptionLog&& record) {
  // Tested before the append, so the count does not pass the limit: at 64 records position 1 is
  // removed, leaving 63, and the new record makes it 64 again.
  if (Count() >= kMaxRecords) {
    // Keep the newest records: the oldest one makes room.
    if (!Delete(1, 1)) return false;
    // Counted only after the delete succeeded, so a failed delete leaves the number unchanged.
    ++mDropped;
  }
  // The move into the entry cannot fail, so no entry is ever left unconstructed.
  static_assert(std::is_nothrow_move_constructible_v<rExceptionLog>);
  // A null entry means the append failed, which is reported as false.
  return AppendObject(std::move(record)) != nullptr;
}

cArray* cExceptionLog::Clone(cArray* destination) {
  cArray* copy = CloneAs<cExceptionLog>(destination);
  // The counter is a member of the log and not one of its entries, so it is carried over
  // separately. The cast gives null for a failed clone or a destination of another class, and then
  // nothing is set.
  if (auto* log = dynamic_cast<cExceptionLog*>(copy)) log->mDropped = mDropped;
  return copy;
}

// The caller place says where the exception was logged; loc also serves as the raise place of a
// foreign exception, which knows none of its own.
void exception_log_append(const std::exception& exception, cExceptionLog* log, rCodePlace caller,
                          rCodePlace loc) {
  if (log == nullptr) return;
  rExceptionLog record = record_of(exception, loc);
  // Without a caller place, loc is used, so the record still says where it was logged.
  record.caller = caller.Empty() ? loc : caller;
  // Logging runs while another exception is being handled, so a failure to append must not replace
  // the one being reported.
  try {
    log->AppendRecord(std::move(record));
  } catch (const std::exception&) {
    // A log that cannot grow drops the record.
  }
}

void log_exception(const std::exception& exception, cBase* object, rCodePlace loc) {
  if (object == nullptr) return;
  // The class id is confirmed before the static_cast, which checks nothing itself.
  if (is_framework_object(object, id_cException)) {
    auto* owner = static_cast<cException*>(object);
    cExceptionLog* log = nullptr;
    try {
      log = &owner->EnsureExceptionLog();
    } catch (const std::exception&) {
      // Without a log there is nowhere to record the exception, so it goes unlogged; guard still
      // returns its failure value.
      return;
    }
    // The same place is passed twice on purpose: leaving out the last argument would make its
    // default name this line instead of the handler.
    exception_log_append(exception, log, loc, loc);
  } else if (is_framework_object(object, id_cExceptionLog)) {
    exception_log_append(exception, static_cast<cExceptionLog*>(object), loc, loc);
  }
}
