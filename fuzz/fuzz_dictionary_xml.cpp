// Fuzzes the reader of legacy binary type dictionaries: the bounded XML parser and the
// dictionary built on it, down to the structure definitions the codec would walk. Nothing
// here writes XML, so there is no round trip; a dictionary that parses must list only types
// whose definitions can be built.
#include "fuzz/FuzzSupport.h"
#include "uaclient/dictionary/BinarySchema.h"
#include "uaclient/dictionary/XmlDocument.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace UaStack;
    const std::string_view text = ZuvoFuzz::as_text(data, size);
    XmlLimits limits;
    limits.maxElements = 20000;
    XmlElement root;
    std::string error;
    if (!parse_xml(text, root, error, limits)) {
        ZuvoFuzz::require(!error.empty(), "XML refused without a reason");
    }
    BinarySchema schema;
    if (!BinarySchema::parse(text, schema, error)) {
        return 0;
    }
    // Each structured type named in the document, by its Name attribute.
    for (const XmlElement& child : root.children) {
        const std::string* name = child.attribute("Name");
        if (name == nullptr) {
            continue;
        }
        if (const BinarySchemaStructuredType* type = schema.structured_type(*name)) {
            const UaStructureDefinition definition = schema.to_structure_definition(
                *type, [](std::string_view typeName) { return UaNodeId(UaString(std::string(typeName)), 1); });
            ZuvoFuzz::require(definition.fields.size() <= type->fields.size(),
                              "definition has more fields than the type");
        }
    }
    return 0;
}
