#pragma once
// The vocabulary of capture tags: every tag number the capture-format
// directory may carry, with its name and the kind of value it holds.
//
// The kind tells readers how to present an entry's last word (a scalar or the
// offset of a data block) and which TIFF type a capture tag is shown as:
//   0 none, 1 integer, 2 float, 3 time stamp, 4 binary, 5 string.
// Numbers outside the table have kind 0 and an empty name. Two numbers share a
// name (1342 and 1349, LensFocusPosition, integer and float) and three have a
// kind but no name (1051, 1052, 1353).

enum eCaptureTagValueType {
    kCaptureTagNone = 0,
    kCaptureTagInteger = 1,
    kCaptureTagFloat = 2,
    kCaptureTagTimeStamp = 3,
    kCaptureTagBinary = 4,
    kCaptureTagString = 5,
};

struct CaptureTagInfo {
    unsigned tag;
    int valueType;     // eCaptureTagValueType
    const char* name;  // "" for the numbers that have a kind but no name
};

// The table entry of a tag number, or null for a number the table does not list.
const CaptureTagInfo* FindCaptureTag(unsigned tag);

// The tag's name ("" when it has none); never null.
const char* CaptureTagName(unsigned tag);

// The tag's value kind; 0 for every number the table does not list.
int CaptureTagValueType(unsigned tag);

// Every listed tag, in ascending number order (for tests and tools).
const CaptureTagInfo* CaptureTagTableBegin();
const CaptureTagInfo* CaptureTagTableEnd();
