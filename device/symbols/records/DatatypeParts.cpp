/*
 * Works out the cached element count of an array, tells whether a method has an output parameter,
 * and builds the signature texts of methods and properties.
 */
#include "device/symbols/records/DatatypeParts.h"

#include "device/symbols/types/TypeNames.h"

#include <algorithm>

namespace ZuvoOxa {

std::uint64_t ArrayInfo::compute_element_count()
{
    if (dimensions.empty()) {
        elementCount = 0;
        return 0;
    }
    // A dimension with a count of 0 makes the whole product 0; dimensions of 3 and 4 elements give
    // 12.
    std::uint64_t count = 1;
    for (const ArrayDimension& d : dimensions) {
        count *= d.elementCount;
    }
    elementCount = count;
    return count;
}

bool MethodInfo::has_output_parameter() const
{
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const MethodParameter& p) { return (p.flags & ParameterFlag::Output) != 0; });
}

std::string MethodInfo::signature() const
{
    std::vector<std::string> groups[3]; // inputs, outputs, in-outs
    for (const MethodParameter& p : parameters) {
        const bool in = p.flags & ParameterFlag::Input;
        const bool out = p.flags & ParameterFlag::Output;
        const std::string text = p.name + " : " +
                                 (in && out ? "IN-OUT "
                                  : out     ? "OUT "
                                            : "") +
                                 array_range_text_to_path_text(p.typeText);
        // A parameter with neither flag set goes with the inputs. Groups are emitted as inputs,
        // then outputs, then in-outs, each sorted by its whole text, so by name first: "a : INT"
        // comes before "b : INT".
        groups[in && out ? 2 : out ? 1 : 0].push_back(text);
    }
    std::string joined;
    for (auto& group : groups) {
        std::sort(group.begin(), group.end());
        for (const std::string& text : group) {
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += text;
        }
    }
    return (returnType.empty() ? std::string("VOID") : returnType) + "(" + (joined.empty() ? "VOID" : joined) + ")";
}

std::string PropertyInfo::signature() const
{
    // The getter's type stands as the return and the setter's type as the parameter, so a
    // getter-only INT property gives "INT(VOID)".
    return (hasGetter ? typeText : std::string("VOID")) + "(" + (hasSetter ? typeText : std::string("VOID")) + ")";
}

} // namespace ZuvoOxa
