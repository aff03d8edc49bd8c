// Fuzzes the texts of device symbol paths and type names: the path operations (index lists,
// sanitizing, popping elements), the readers of type texts (arrays, strings, pointers, type ids),
// and the resolution of a user path against the runtime of a small program (uploaded once from an
// in-process simulated device). Nothing crashes; what is read is within its bounds.
#include "device/oxa/KavOxaDll.h"
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/resolve/IndexList.h"
#include "device/symbols/types/ArrayTypeText.h"
#include "device/symbols/types/DatatypeIds.h"
#include "device/symbols/types/TypeNames.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SampleDevice.h"

#include <iterator>
#include <memory>
#include <string>

namespace {

struct SampleRuntime {
    ZuvoOxa::OxaSymbolProvider provider;
    ZuvoOxa::RuntimeConfigPtr runtime;
};

SampleRuntime* sample = nullptr;

// The runtime of the sample program: its datatypes given, its symbols uploaded from the simulated
// device as the device demo does.
void set_up_sample_runtime()
{
    using namespace ZuvoOxa;
    const std::int32_t port = open_simulated_port(ZuvoFuzz::make_sample_device());
    sample = new SampleRuntime;
    sample->runtime = sample->provider.get_runtime("PLC1", true);
    RuntimeSettings settings = sample->runtime->settings();
    settings.target.port = ZuvoFuzz::kSampleRuntimePort;
    sample->runtime->set_settings(settings);
    for (const DatatypeEntry& entry : ZuvoFuzz::sample_datatypes()) {
        sample->provider.insert_or_assign_datatype(*sample->runtime, entry, true);
    }
    const std::vector<UniqueOxaPath> paths(std::begin(ZuvoFuzz::kSampleSymbols), std::end(ZuvoFuzz::kSampleSymbols));
    ZuvoFuzz::require(!sample->provider.update_symbols(sample->runtime, paths, port).failed(),
                      "the sample symbols do not upload");
    for (const UniqueOxaPath& path : paths) {
        ZuvoFuzz::require(sample->runtime->has_valid_symbol(path), "a sample symbol is not known");
    }
    sample->provider.finish_refresh(*sample->runtime);
    sample->provider.refresh(*sample->runtime);
}

void check_path_text(const std::string& text)
{
    using namespace ZuvoOxa;
    const std::string sanitized = sanitize_path_text(text);
    ZuvoFuzz::require(sanitized.size() <= text.size(), "sanitizing made a path longer");
    ZuvoFuzz::require(sanitize_path_text(sanitized) == sanitized, "sanitizing a sanitized path changes it");
    path_text_ends_with_index(text);
    if (const std::optional<std::size_t> marker = first_marker_position(text)) {
        ZuvoFuzz::require(*marker < text.size() && is_path_marker(text[*marker]), "a marker position is wrong");
    }
    parse_index_list(text);
    parse_strict_index_list(text);

    // Popping elements ends, each pop making the text shorter.
    for (std::string rest = text; !rest.empty();) {
        const std::size_t before = rest.size();
        if (pop_last_element_of(rest).separator == 0) {
            break;
        }
        ZuvoFuzz::require(rest.size() < before, "popping an element did not shorten the path");
    }
    for (std::string rest = text; !rest.empty();) {
        const std::size_t before = rest.size();
        if (pop_last_name_of(rest).separator == 0) {
            break;
        }
        ZuvoFuzz::require(rest.size() < before, "popping a name did not shorten the path");
    }
    UniqueOxaPath unique(text);
    const NativeOxaPath native(unique);
    ZuvoFuzz::require(native.str().find(kReferenceMarker) == std::string::npos, "a native path keeps a reference");
    unique.last_element_suffix();
    unique.strip_trailing_markers();
    const ScopedName scoped(text);
    for (std::size_t i = 0; i < scoped.part_count(); ++i) {
        scoped.part(i);
    }
    scoped_name_to_path(text);
}

void check_type_text(const std::string& text, std::int32_t size)
{
    using namespace ZuvoOxa;
    if (std::optional<ArrayInfo> array = parse_array_type_text(text)) {
        ZuvoFuzz::require(!array->dimensions.empty() && !array->baseType.empty(), "an array without dimensions");
        ZuvoFuzz::require(array->element_count() <= kMaxArrayElementCount, "an array beyond the element limit");
    }
    if (const std::optional<std::uint32_t> length = string_type_length(text)) {
        ZuvoFuzz::require(*length <= kMaxStringTypeLength, "a string type beyond the length limit");
    }
    OxaValueKind kind = 0;
    OxaDatatypeId id = 0;
    datatype_id_from_name(size, text.c_str(), kind, id);
    resolve_big_type_id(size, text.c_str(), DatatypeIdValue::BigType);
    is_pointer_type_name(text);
    pointer_kind_of_type_name(text);
    strip_pointer_prefixes(text, text);
    pointer_markers_of_type(text, text);
    property_accessor_kind(text);
    is_plain_bit_type_name(text);
    array_range_text_to_path_text(text);
    undecorated_type_name(decorate_type_name(text, TypeDecoration::ReadOnly | TypeDecoration::ShowRecursively));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_up_sample_runtime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoOxa;
    // The texts are C strings where they come from a device or the host: up to the first NUL.
    const std::string_view input = ZuvoFuzz::as_text(data, size);
    const std::string text(input.substr(0, input.find('\0')));
    check_path_text(text);
    check_type_text(text, static_cast<std::int32_t>(size % 64) - 1);

    std::vector<UniqueOxaPath> toUpload;
    sample->provider.resolve_path(*sample->runtime, UnqualifiedOxaPath(text), toUpload);
    return 0;
}
