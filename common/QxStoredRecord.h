// A settings record kept in the board EEPROM: where it stands, the mark that says it was written, its
// defaults and its field-by-field codec (CQxRecordWriter / CQxRecordReader), with the one way every front
// end stores and restores such a record. Store is any device with GetEEConfig, SetEEConfig and
// NoteRecordReset.
#pragma once

#include "common/QxByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One list of a record's fields serves both directions: a codec's field list, called as fields(io, record),
// names each field once and in order with io.Field(record.x), and io.Skip(n) over padding. The writer
// encodes with it, the reader decodes; bytes no field names stay zero.
class CQxFieldWriter : public CQxRecordWriter {
public:
    using CQxRecordWriter::CQxRecordWriter;

    template <typename T> void Field(const T& value) {
        const auto v = static_cast<std::make_unsigned_t<T>>(value);
        if constexpr (sizeof(T) == 1)
            U8(v);
        else if constexpr (sizeof(T) == 2)
            U16(v);
        else if constexpr (sizeof(T) == 4)
            U32(v);
        else
            U64(v);
    }
};

class CQxFieldReader : public CQxRecordReader {
public:
    using CQxRecordReader::CQxRecordReader;

    template <typename T> void Field(T& value) {
        if constexpr (sizeof(T) == 1)
            value = static_cast<T>(U8());
        else if constexpr (sizeof(T) == 2)
            value = static_cast<T>(U16());
        else if constexpr (sizeof(T) == 4)
            value = static_cast<T>(U32());
        else
            value = static_cast<T>(U64());
    }
};

// A record's encode and decode from its field list (a constexpr generic lambda).
template <typename Record, size_t Size, const auto& kFields> struct SQxFieldCodec {
    static std::array<uint8_t, Size> Encode(const Record& record) {
        std::array<uint8_t, Size> bytes{};
        CQxFieldWriter writer(bytes);
        kFields(writer, record);
        return bytes;
    }
    static Record Decode(const std::array<uint8_t, Size>& bytes) {
        CQxFieldReader reader(bytes);
        Record record{};
        kFields(reader, record);
        return record;
    }
};

// What a restore does when the EEPROM cannot be read.
enum class EQxStoredReadFailure : uint8_t {
    // A read that failed says nothing about what is stored: the bytes are kept (nothing is written), the
    // defaults are answered and the restore fails.
    KeepStoredAnswerDefaults,
};

// Whether a marked record may be used as it is. Without a context (Context void) the check sees the decoded
// record; with one it also sees the bytes as stored and the caller's context (ranges of the board, say).
template <typename Record, size_t Size, typename Context> struct SQxStoredValid {
    using Fn = bool (*)(const Record& record, const std::array<uint8_t, Size>& bytes, const Context& context);
};
template <typename Record, size_t Size> struct SQxStoredValid<Record, Size, void> {
    using Fn = bool (*)(const Record& record);
};

// Rows are written in the order of the fields: address, marks, defaults, encode, decode, valid, resetNote.
template <typename Record, size_t Size, typename Context = void> struct SQxStoredRecord {
    using RecordType = Record;

    uint16_t address; // configuration address of the first byte
    std::array<uint16_t, 2>
        marks; // the validity marks accepted in the first two bytes (the same twice for one)
    const Record* defaults;
    std::array<uint8_t, Size> (*encode)(const Record& record);
    Record (*decode)(const std::array<uint8_t, Size>& bytes);
    // True when a marked record may be used as it is; one that is not is replaced by the defaults.
    typename SQxStoredValid<Record, Size, Context>::Fn valid;
    // Noted on the store when a marked record is replaced; 0 notes nothing.
    uint32_t resetNote;
    EQxStoredReadFailure readFailure = EQxStoredReadFailure::KeepStoredAnswerDefaults;
};

// Writes the record whole. 1 on success.
template <typename Store, typename Record, size_t Size, typename Context>
int QxStoreRecord(Store* store, const SQxStoredRecord<Record, Size, Context>& kind, const Record& record) {
    std::array<uint8_t, Size> bytes = kind.encode(record);
    return store->SetEEConfig(kind.address, bytes.data(), Size) != 0 ? 1 : 0;
}

namespace qx_stored_record {

template <typename Store, typename Record, size_t Size, typename Context, typename Valid>
int Restore(Store* store, const SQxStoredRecord<Record, Size, Context>& kind, Record* record, int force,
            Valid valid) {
    if (force == 0) {
        std::array<uint8_t, Size> bytes{};
        if (store->GetEEConfig(kind.address, bytes.data(), Size) == 0) {
            *record = *kind.defaults;
            return 0;
        }
        const uint16_t mark = QxGetLE16(bytes.data());
        const bool marked = mark == kind.marks[0] || mark == kind.marks[1];
        const Record read = kind.decode(bytes);
        if (marked && valid(read, bytes)) {
            *record = read;
            return 1;
        }
        if (marked && kind.resetNote != 0)
            store->NoteRecordReset(kind.resetNote);
    }
    *record = *kind.defaults;
    return QxStoreRecord(store, kind, *kind.defaults);
}

} // namespace qx_stored_record

// Restores the record: a marked, valid record is answered as it is (unless force). An unmarked or invalid
// record, or force, is replaced by the defaults, which are written and answered; one invalid under its
// mark is noted on the store. A failed read follows kind.readFailure. 1 when the answer is the stored
// record or the defaults were written.
template <typename Store, typename Record, size_t Size>
int QxRestoreRecord(Store* store, const SQxStoredRecord<Record, Size>& kind, Record* record, int force) {
    return qx_stored_record::Restore(
        store, kind, record, force,
        [&](const Record& read, const auto& /*bytes*/) { return kind.valid(read); });
}

// As above, for a record whose validity depends on the caller's context.
template <typename Store, typename Record, size_t Size, typename Context>
int QxRestoreRecord(Store* store, const SQxStoredRecord<Record, Size, Context>& kind, Record* record,
                    int force, const Context& context) {
    return qx_stored_record::Restore(store, kind, record, force, [&](const Record& read, const auto& bytes) {
        return kind.valid(read, bytes, context);
    });
}
