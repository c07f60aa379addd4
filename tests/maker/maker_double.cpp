// A stand-in for one of the maker's libraries: its entry point records every value it
// receives, and recordedcall() hands the record to the test.
#include "support/cdialog.h"
#include "tests/maker/maker_record.h"

namespace {
// Belongs to the loaded module, so the count starts at 0 again whenever the library is freed and
// loaded anew.
MakerCallRecord record;
}

// C linkage keeps the exported name plain, as the test asks for it by "recordedcall".
extern "C" __declspec(dllexport) const MakerCallRecord* recordedcall() { return &record; }

#if defined(MAKER_ABOUT) && !defined(MAKER_NO_ENTRY)
// With MAKER_NO_ENTRY defined this is left out and only recordedcall() remains, which makes the
// double a library that loads but cannot be bound.
extern "C" __declspec(dllexport) void CV_MAKER_CALL showinfoboxdialog(
    const void* application, const TShortString* title, const TShortString* text2,
    CV_MAKER_STACK3(const TShortString* text3, const TShortString* text4, int32_t number)) {
    ++record.Calls;
    record.Application = application;
    // Copied as text, because the caller's strings may be gone when the test reads the record.
    record.Texts[0] = title->str();
    record.Texts[1] = text2->str();
    record.Texts[2] = text3->str();
    record.Texts[3] = text4->str();
    record.Number = number;
}
#endif

#if defined(MAKER_VERSION_CHECK)
extern "C" __declspec(dllexport) void CV_MAKER_CALL showrelcheckdialog(
    const void* application, const TShortString* title, const TShortString* text2,
    CV_MAKER_STACK2(const TShortString* product, const TShortString* text3)) {
    ++record.Calls;
    record.Application = application;
    record.Texts[0] = title->str();
    record.Texts[1] = text2->str();
    // The product comes before the third text, so "bvcv" is expected at index 2.
    record.Texts[2] = product->str();
    record.Texts[3] = text3->str();
}
#endif
