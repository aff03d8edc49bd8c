/*
 * Decodes and encodes structure bodies using only a runtime UaStructureDefinition, with one field
 * after another on the wire. A compile-time table, indexed by built-in type id, holds each type's
 * scalar and array codecs, and wire_type maps every field to one of its rows. StructureBodyDecoder
 * reads a union's switch or an optional-field mask, then each field in turn. It walks nested
 * structures only to find their end, and keeps their raw bytes as binary ExtensionObjects.
 * BodyEncoder works the other way round: it writes defaults for unset fields, splices nested
 * bodies in raw, and keeps only its first failure status. check_field_value checks that a value
 * fits a field, decoding nested bodies again to do so.
 */
#include "uaclient/dictionary/GenericStructureCodec.h"

#include "uaclient/codec/BuiltInCodec.h"

#include <algorithm>
#include <array>
#include <utility>

namespace UaStack {
namespace {

// --- Built-in field values, one table row per built-in type --------------------------------------

template <typename T>
const T& unboxed(const T& value)
{
    // Together these overloads let encode receive the plain value whether scalar_if yields a T or
    // a Box<T>; the Box overload is chosen for boxed scalars and forwards get().
    return value;
}
template <typename T>
const T& unboxed(const Box<T>& value)
{
    return value.get();
}

template <int N>
bool decode_scalar(BinaryReader& r, UaVariant& out)
{
    if constexpr (N == OpcUaType_Variant) {
        // A Variant field holds the inner value itself.
        UaVariant inner;
        if (!decode(r, inner)) {
            return false;
        }
        // The decoded inner variant replaces `out`, so the field's value carries the inner value's
        // own type.
        out = std::move(inner);
    } else if constexpr (N == OpcUaType_DataValue) {
        UaDataValue value;
        if (!decode(r, value)) {
            return false;
        }
        out.set_data_value(value);
    } else if constexpr (N == OpcUaType_DiagnosticInfo) {
        UaDiagnosticInfo value;
        if (!decode(r, value)) {
            return false;
        }
        out.set_diagnostic_info(value);
    } else {
        // Value-initialized so that it has a defined value when decode fails partway; it is only
        // stored once decoding succeeds.
        ScalarOf<N> value{};
        if (!decode(r, value)) {
            return false;
        }
        out.template set_scalar<N>(std::move(value));
    }
    return true;
}

template <int N>
bool decode_array(BinaryReader& r, UaVariant& out)
{
    using Element = ElementOf<N>;
    std::int32_t length = 0;
    if (!r.read_array_length(length, min_encoded_size<Element>())) {
        return false;
    }
    // A negative length is the null array, which stays distinct from an empty one: -1 gives
    // set_null_array, 0 gives an empty vector through set_array.
    if (length < 0) {
        out.template set_null_array<N>();
        return true;
    }
    std::vector<Element> values;
    // The reserve is capped at about 1 MiB of elements plus one, so a large declared length cannot
    // force a large allocation before any element is read; for 8-byte elements the cap is 131073.
    // push_back still grows past the cap when the data really holds more.
    constexpr std::size_t maxReserved = (std::size_t{1} << 20) / sizeof(Element) + 1;
    values.reserve(std::min(static_cast<std::size_t>(length), maxReserved));
    for (std::int32_t i = 0; i < length; ++i) {
        Element element{};
        if (!decode(r, element)) {
            return false;
        }
        values.push_back(std::move(element));
    }
    out.template set_array<N>(std::move(values));
    return true;
}

template <int N>
bool encode_scalar(BinaryWriter& w, const UaVariant& value)
{
    if constexpr (N == OpcUaType_Variant) {
        // A Variant field writes its whole value as a Variant, so any content is accepted.
        encode(w, value);
        return true;
    } else {
        // Null when the variant does not hold a scalar of type N; encode_field turns the false
        // result into BadTypeMismatch.
        const auto* scalar = value.template scalar_if<N>();
        if (scalar == nullptr) {
            return false;
        }
        encode(w, unboxed(*scalar));
        return true;
    }
}

template <int N>
bool encode_array(BinaryWriter& w, const UaVariant& value)
{
    const auto* values = value.template array_if<N>();
    // array_if alone is not taken as proof of an array, so is_array is also required. A null array
    // is written as the null marker, not as an empty array.
    if (values == nullptr || !value.is_array()) {
        return false;
    }
    if (value.is_null_array()) {
        w.write_null_array();
    } else {
        encode(w, *values);
    }
    return true;
}

template <int N>
void encode_null_scalar(BinaryWriter& w)
{
    // An unset scalar is written as the default of its type; for a Variant field an empty
    // UaVariant is written instead.
    const ScalarOf<N> value{};
    if constexpr (N == OpcUaType_Variant) {
        encode(w, UaVariant());
    } else {
        encode(w, unboxed(value));
    }
}

// The five operations of one built-in type. The default row has all pointers null and fills index
// 0, so the table can be indexed by type id directly.
struct BuiltInRow {
    bool (*decodeScalar)(BinaryReader&, UaVariant&) = nullptr;
    bool (*decodeArray)(BinaryReader&, UaVariant&) = nullptr;
    bool (*encodeScalar)(BinaryWriter&, const UaVariant&) = nullptr;
    bool (*encodeArray)(BinaryWriter&, const UaVariant&) = nullptr;
    void (*encodeNull)(BinaryWriter&) = nullptr;
};

template <int N>
constexpr BuiltInRow row()
{
    return {&decode_scalar<N>, &decode_array<N>, &encode_scalar<N>, &encode_array<N>, &encode_null_scalar<N>};
}

template <std::size_t... I>
constexpr std::array<BuiltInRow, OpcUaType_Last + 1> make_rows(std::index_sequence<I...>)
{
    // The sequence 0..Last-1 produces rows for types 1..Last, so row N belongs to type N.
    return {BuiltInRow{}, row<static_cast<int>(I) + 1>()...};
}

// Callers index it only with non-zero results of wire_type, so the null row at 0 is never called.
constexpr auto builtInRows = make_rows(std::make_index_sequence<OpcUaType_Last>{});

// The built-in type a field's values travel as; 0 when the field has none.
int wire_type(const UaStructureField& field)
{
    // Enumerations travel as Int32, and structure fields as ExtensionObject, whether scalar or
    // array. A BuiltIn id outside 1..Last and an Unresolved field give 0, which every caller turns
    // into BadDataTypeIdUnknown.
    switch (field.encoding) {
    case UaFieldEncoding::Enumeration: return OpcUaType_Int32;
    case UaFieldEncoding::BuiltIn:
        return field.builtInType >= 1 && field.builtInType <= OpcUaType_Last ? field.builtInType : 0;
    case UaFieldEncoding::Structure: return OpcUaType_ExtensionObject;
    case UaFieldEncoding::Unresolved: break;
    }
    return 0;
}

bool supported_structure_type(StructureType type)
{
    // Any other StructureType makes both decoding and encoding fail with BadNotSupported.
    return type == StructureType::Structure || type == StructureType::StructureWithOptionalFields ||
           type == StructureType::Union;
}

// --- Decoding -----------------------------------------------------------------------------------

class StructureBodyDecoder {
public:
    // `input_` must be the span that `reader` reads. decode_nested slices it by reader positions,
    // and decode_structure_body passes the same span to both.
    StructureBodyDecoder(std::span<const std::uint8_t> input, BinaryReader& reader,
                         const UaStructureDefinitionResolver& resolve)
        : input_(input), reader_(reader), resolve_(resolve)
    {
    }

    // Decodes one body; `out` may be null to only walk over it.
    bool decode_body(const UaStructureDefinition& definition, StructureFieldValues* out)
    {
        // The guard lives on the reader, so nesting depth adds up across recursive decode_body
        // calls through nested structures; when it refuses entry, decoding stops.
        NestingGuard guard(reader_);
        if (!guard.entered()) {
            return false;
        }
        if (!supported_structure_type(definition.structureType)) {
            return reader_.fail(OpcUa_BadNotSupported);
        }
        StructureFieldValues values(definition.fields.size());
        const auto& fields = definition.fields;
        // A union carries a 1-based UInt32 switch. With three fields, 2 decodes fields[1], 0
        // leaves every slot empty, and 4 fails.
        if (definition.is_union()) {
            std::uint32_t choice = 0;
            if (!reader_.read_u32(choice)) {
                return false;
            }
            if (choice > fields.size()) {
                return reader_.fail();
            }
            if (choice > 0 && !decode_into(fields[choice - 1], values[choice - 1])) {
                return false;
            }
        } else {
            std::uint32_t mask = 0;
            // The mask is present only when the definition has optional fields. Bit k belongs to
            // the k-th optional field in declaration order, not to the field index: for A, B(opt),
            // C(opt), mask 0b10 means B is absent and C is present.
            if (definition.has_optional_fields() && !reader_.read_u32(mask)) {
                return false;
            }
            std::uint32_t optionalIndex = 0;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (definition.has_optional_fields() && fields[i].isOptional) {
                    // Optional fields beyond the 32nd are always read as absent here, while the
                    // encoder rejects such definitions.
                    const bool present = optionalIndex < 32 && (mask & (std::uint32_t{1} << optionalIndex)) != 0;
                    ++optionalIndex;
                    if (!present) {
                        continue;
                    }
                }
                if (!decode_into(fields[i], values[i])) {
                    return false;
                }
            }
        }
        // Values are gathered in full before they are moved out, so `out` stays untouched on
        // failure; with a null `out` the call only advances the reader.
        if (out != nullptr) {
            *out = std::move(values);
        }
        return true;
    }

private:
    bool decode_into(const UaStructureField& field, std::optional<UaVariant>& slot)
    {
        UaVariant value;
        if (!decode_field(field, value)) {
            return false;
        }
        // The slot is set only after a successful decode; absent or unchosen fields stay nullopt.
        slot = std::move(value);
        return true;
    }

    bool decode_field(const UaStructureField& field, UaVariant& out)
    {
        const int type = wire_type(field);
        if (type == 0) {
            return reader_.fail(OpcUa_BadDataTypeIdUnknown);
        }
        if (field.encoding != UaFieldEncoding::Structure) {
            const BuiltInRow& codec = builtInRows[static_cast<std::size_t>(type)];
            return field.isArray ? codec.decodeArray(reader_, out) : codec.decodeScalar(reader_, out);
        }
        // An empty resolver makes every structure field fail. The nested definition is resolved
        // again each time the field is decoded.
        const UaStructureDefinitionPtr nested = resolve_ ? resolve_(field.dataTypeId) : nullptr;
        if (!nested || nested->is_empty()) {
            return reader_.fail(OpcUa_BadDataTypeIdUnknown);
        }
        if (!field.isArray) {
            UaExtensionObject object;
            if (!decode_nested(*nested, object)) {
                return false;
            }
            out.set_extension_object(std::move(object));
            return true;
        }
        std::int32_t length = 0;
        // Each ExtensionObject element is counted as at least one byte when the length is read.
        if (!reader_.read_array_length(length, 1)) {
            return false;
        }
        if (length < 0) {
            out.set_null_array<OpcUaType_ExtensionObject>();
            return true;
        }
        std::vector<UaExtensionObject> objects;
        // The same guard against large preallocation as decode_array, here capped at 4096 objects.
        objects.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), 4096));
        for (std::int32_t i = 0; i < length; ++i) {
            UaExtensionObject object;
            if (!decode_nested(*nested, object)) {
                return false;
            }
            objects.push_back(std::move(object));
        }
        out.set_array<OpcUaType_ExtensionObject>(std::move(objects));
        return true;
    }

    // A nested body is walked once to find its end; its bytes become the ExtensionObject's body.
    bool decode_nested(const UaStructureDefinition& nested, UaExtensionObject& out)
    {
        const std::size_t start = reader_.position();
        if (!decode_body(nested, nullptr)) {
            return false;
        }
        // Positions from `reader_` index straight into `input_` because both were built over the
        // same span.
        const auto bytes = input_.subspan(start, reader_.position() - start);
        // Only the raw bytes are kept, tagged with the nested definition's binaryEncodingId; the
        // values of its fields are dropped after the walk.
        out = UaExtensionObject::from_binary(nested.binaryEncodingId, UaByteString(bytes));
        return true;
    }

    std::span<const std::uint8_t> input_;
    BinaryReader& reader_;
    const UaStructureDefinitionResolver& resolve_;
};

// --- Encoding -----------------------------------------------------------------------------------

class BodyEncoder {
public:
    BodyEncoder(BinaryWriter& writer, const UaStructureDefinitionResolver& resolve, std::uint32_t maxDepth)
        : writer_(writer), resolve_(resolve), maxDepth_(maxDepth)
    {
    }

    // `fields` null: every field unset.
    bool encode_body(const UaStructureDefinition& definition, const StructureFieldValues* fields)
    {
        // Depth is checked before it is increased. With maxDepth 1 the top-level body encodes, but
        // a nested body built from its definition fails. A nested value given as bytes is spliced
        // in encode_nested and never reaches this check.
        if (depth_ >= maxDepth_) {
            return fail(OpcUa_BadEncodingLimitsExceeded);
        }
        if (!supported_structure_type(definition.structureType)) {
            return fail(OpcUa_BadNotSupported);
        }
        // Values line up with definition fields by index, so the sizes must match exactly.
        if (fields != nullptr && fields->size() != definition.fields.size()) {
            return fail(OpcUa_BadInvalidArgument);
        }
        ++depth_;
        const bool ok = encode_fields(definition, fields);
        --depth_;
        return ok;
    }

    [[nodiscard]] UaStatusCode status() const { return status_; }

private:
    bool encode_fields(const UaStructureDefinition& definition, const StructureFieldValues* fields)
    {
        // A field is unset when the whole `fields` pointer is null or its slot is nullopt.
        const auto valueOf = [&](std::size_t i) -> const UaVariant* {
            return fields != nullptr && (*fields)[i].has_value() ? &*(*fields)[i] : nullptr;
        };
        const auto& defs = definition.fields;
        if (definition.is_union()) {
            std::size_t choice = 0;
            // The first set field wins. Slots [unset, X, Y] write switch 2 and only X, and Y is
            // ignored.
            while (choice < defs.size() && valueOf(choice) == nullptr) {
                ++choice;
            }
            if (choice == defs.size()) {
                // When no field is set, switch 0 is written with no body, which matches the
                // decoder's reading of 0.
                writer_.write_u32(0);
                return true;
            }
            writer_.write_u32(static_cast<std::uint32_t>(choice + 1));
            return encode_field(defs[choice], valueOf(choice));
        }
        if (definition.has_optional_fields()) {
            // The mask is built in full first because it precedes every field on the wire, with
            // the same bit order the decoder uses.
            std::uint32_t mask = 0;
            std::uint32_t optionalIndex = 0;
            for (std::size_t i = 0; i < defs.size(); ++i) {
                if (!defs[i].isOptional) {
                    continue;
                }
                // A 32-bit mask cannot describe a 33rd optional field.
                if (optionalIndex >= 32) {
                    return fail(OpcUa_BadEncodingLimitsExceeded);
                }
                if (valueOf(i) != nullptr) {
                    mask |= std::uint32_t{1} << optionalIndex;
                }
                ++optionalIndex;
            }
            writer_.write_u32(mask);
        }
        for (std::size_t i = 0; i < defs.size(); ++i) {
            // Unset mandatory fields are not skipped; encode_field writes their default.
            if (definition.has_optional_fields() && defs[i].isOptional && valueOf(i) == nullptr) {
                continue;
            }
            if (!encode_field(defs[i], valueOf(i))) {
                return false;
            }
        }
        return true;
    }

    bool encode_field(const UaStructureField& field, const UaVariant* value)
    {
        const int type = wire_type(field);
        if (type == 0) {
            return fail(OpcUa_BadDataTypeIdUnknown);
        }
        if (field.encoding != UaFieldEncoding::Structure) {
            const BuiltInRow& codec = builtInRows[static_cast<std::size_t>(type)];
            // An unset built-in array is written as the null array, and an unset scalar as its
            // type's default.
            if (value == nullptr) {
                if (field.isArray) {
                    writer_.write_null_array();
                } else {
                    codec.encodeNull(writer_);
                }
                return true;
            }
            const bool ok = field.isArray ? codec.encodeArray(writer_, *value) : codec.encodeScalar(writer_, *value);
            // A false result from a codec row means the value has the wrong type or shape for the
            // field.
            return ok || fail(OpcUa_BadTypeMismatch);
        }
        const UaStructureDefinitionPtr nested = resolve_ ? resolve_(field.dataTypeId) : nullptr;
        if (!nested || nested->is_empty()) {
            return fail(OpcUa_BadDataTypeIdUnknown);
        }
        if (field.isArray) {
            if (value == nullptr) {
                writer_.write_null_array();
                return true;
            }
            const auto* objects = value->array_if<OpcUaType_ExtensionObject>();
            if (objects == nullptr || !value->is_array()) {
                return fail(OpcUa_BadTypeMismatch);
            }
            if (value->is_null_array()) {
                writer_.write_null_array();
                return true;
            }
            // The length is written first, then each element's body inline, with no per-element
            // ExtensionObject header.
            writer_.write_array_length(objects->size());
            for (const auto& object : *objects) {
                if (!encode_nested(*nested, &object)) {
                    return false;
                }
            }
            return true;
        }
        if (value == nullptr) {
            // An unset structure scalar becomes a body of all defaults, built through the nested
            // definition and recursing as deep as maxDepth allows.
            return encode_nested(*nested, nullptr);
        }
        const auto* object = value->scalar_if<OpcUaType_ExtensionObject>();
        return object != nullptr ? encode_nested(*nested, object) : fail(OpcUa_BadTypeMismatch);
    }

    bool encode_nested(const UaStructureDefinition& nested, const UaExtensionObject* object)
    {
        // An empty ExtensionObject is likewise written as a body of defaults, never as zero bytes.
        if (object == nullptr || object->is_empty()) {
            return encode_body(nested, nullptr);
        }
        // When the definition has a null binaryEncodingId, the encoding check is skipped and any
        // body is spliced in.
        if (!nested.binaryEncodingId.is_null() && object->encoding_type_id() != nested.binaryEncodingId) {
            return fail(OpcUa_BadTypeMismatch);
        }
        std::vector<std::uint8_t> body;
        const UaStatusCode status = extension_object_body(*object, body);
        if (!ua_is_good(status)) {
            return fail(status);
        }
        writer_.write_bytes(body);
        return true;
    }

    bool fail(UaStatusCode code)
    {
        // Only the first failure is kept, so the fails returned as the recursion unwinds do not
        // mask the cause. It returns false so that callers can write `return fail(...)`.
        if (status_ == OpcUa_Good) {
            status_ = code;
        }
        return false;
    }

    BinaryWriter& writer_;
    const UaStructureDefinitionResolver& resolve_;
    std::uint32_t maxDepth_;
    std::uint32_t depth_ = 0;
    UaStatusCode status_ = OpcUa_Good;
};

bool has_shape(const UaStructureField& field, const UaVariant& value, int type)
{
    if (value.type() != type) {
        return false;
    }
    // A field's array flag must match the value: an array field needs an array value, and a scalar
    // field needs a scalar value.
    return field.isArray ? value.is_array() : value.is_scalar();
}

} // namespace

UaStatusCode decode_structure_body(std::span<const std::uint8_t> body, const UaStructureDefinition& definition,
                                   const UaStructureDefinitionResolver& resolve, const DecodeLimits& limits,
                                   StructureFieldValues& fields, std::uint32_t startDepth)
{
    // startDepth passes the caller's nesting depth to the reader, so this body counts toward the
    // same limits.
    BinaryReader reader(body, limits, startDepth);
    StructureBodyDecoder decoder(body, reader, resolve);
    StructureFieldValues values;
    if (!decoder.decode_body(definition, &values)) {
        return reader.status();
    }
    // Trailing bytes mean the definition does not match the body; `fields` is left untouched, as
    // on every failure.
    if (reader.remaining() != 0) {
        return OpcUa_BadDecodingError;
    }
    fields = std::move(values);
    return OpcUa_Good;
}

UaStatusCode encode_structure_body(BinaryWriter& writer, const UaStructureDefinition& definition,
                                   const UaStructureDefinitionResolver& resolve, const StructureFieldValues& fields,
                                   std::uint32_t maxDepth)
{
    BodyEncoder encoder(writer, resolve, maxDepth);
    if (!encoder.encode_body(definition, &fields)) {
        return encoder.status();
    }
    // The encoder can succeed while the writer has recorded an error of its own, so the writer's
    // status is the result.
    return writer.status();
}

UaStatusCode check_field_value(const UaStructureField& field, const UaVariant& value,
                               const UaStructureDefinitionResolver& resolve, const DecodeLimits& limits)
{
    const int type = wire_type(field);
    if (type == 0) {
        return OpcUa_BadDataTypeIdUnknown;
    }
    if (field.encoding != UaFieldEncoding::Structure) {
        // A scalar Variant field accepts any value, as encode_scalar writes whatever the value
        // holds.
        if (type == OpcUaType_Variant && !field.isArray) {
            return OpcUa_Good;
        }
        return has_shape(field, value, type) ? OpcUa_Good : OpcUa_BadTypeMismatch;
    }
    if (!has_shape(field, value, OpcUaType_ExtensionObject)) {
        return OpcUa_BadTypeMismatch;
    }
    const UaStructureDefinitionPtr nested = resolve ? resolve(field.dataTypeId) : nullptr;
    if (!nested || nested->is_empty()) {
        return OpcUa_BadDataTypeIdUnknown;
    }
    // Each nested object is checked by decoding its body again against the nested definition.
    // Empty objects pass because the encoder writes defaults for them.
    const auto check = [&](const UaExtensionObject& object) -> UaStatusCode {
        if (object.is_empty()) {
            return OpcUa_Good;
        }
        if (!nested->binaryEncodingId.is_null() && object.encoding_type_id() != nested->binaryEncodingId) {
            return OpcUa_BadTypeMismatch;
        }
        std::vector<std::uint8_t> body;
        if (const UaStatusCode status = extension_object_body(object, body); !ua_is_good(status)) {
            return status;
        }
        StructureFieldValues ignored;
        return decode_structure_body(body, *nested, resolve, limits, ignored);
    };
    if (!field.isArray) {
        // has_shape above ensures a scalar ExtensionObject here, so scalar_if returns an object.
        return check(*value.scalar_if<OpcUaType_ExtensionObject>());
    }
    for (const auto& object : *value.array_if<OpcUaType_ExtensionObject>()) {
        // The check stops at the first element that fails, and its status is returned.
        if (const UaStatusCode status = check(object); !ua_is_good(status)) {
            return status;
        }
    }
    return OpcUa_Good;
}

UaStatusCode extension_object_body(const UaExtensionObject& object, std::vector<std::uint8_t>& body)
{
    // A decoded object is encoded into a fresh writer to get its bytes. Binary bodies are copied,
    // None gives an empty body, and Xml gives BadDataEncodingUnsupported.
    if (object.is_decoded()) {
        BinaryWriter writer;
        object.decoded()->encode_body(writer);
        if (!ua_is_good(writer.status())) {
            return writer.status();
        }
        body = writer.take();
        return OpcUa_Good;
    }
    switch (object.encoding()) {
    case UaExtensionObject::Encoding::Binary: body = object.body().to_vector(); return OpcUa_Good;
    case UaExtensionObject::Encoding::None: body.clear(); return OpcUa_Good;
    case UaExtensionObject::Encoding::Xml: break;
    }
    return OpcUa_BadDataEncodingUnsupported;
}

} // namespace UaStack
