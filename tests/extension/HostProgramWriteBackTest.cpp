// Every value a read answers can be written back, and every answer fits the schema "GetSchema"
// gives for its path: through the host program against the node-opcua peer (its Demo::WriteBack
// nodes keep whatever is written, as other servers do): matrices of the abstract BaseDataType,
// the times at the ends of the host's range, arrays and matrices of the abstract Structure type,
// null times and null ByteStrings inside arrays, matrices and objects, and an enumeration holding
// a value outside its list, arrays and matrices of Variants that hold different types, an array
// of a concrete structure with a null element; and an abstract Structure read as its children,
// which cannot be written.
#include "tests/connections/PeerTestSupport.h"
#include "tests/extension/HostProgramSchemaFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace host_program_write_back_test {

class HostProgramWriteBack : public host_program_schema_fixture::HostProgramSchemaFixture {
protected:
    // One write: `value` (plain JSON) to `path` below node `node` (the path itself, or an element
    // of it), answered with `answer` (the value read back, as JSON) or, when empty, with `result`
    // and nothing written.
    struct Write {
        const char* label;
        std::string node;
        std::string path;
        std::string value;
        std::string answer;
        int result = 0;
    };

    static std::string answer_line(const std::string& path, const std::string& value, int result)
    {
        const std::string prefix = R"({"mapping":"Root::P","path":")" + path + "\"";
        if (result == 0) {
            return prefix + R"(,"readValue":)" + value + R"(,"extensionResult":0,"extensionResultText":"Good"})";
        }
        const char* name = result == 269 ? "INVALID_PARAMETER" : result == 272 ? "NOT_IMPLEMENTED" : "?";
        return prefix + R"(,"extensionResult":)" + std::to_string(result) + R"(,"extensionResultText":")" + name +
               "\"}";
    }

    // Each write answers as it says, and the node's value read afterwards (the value written, or
    // the one before a refused write) validates against the node's schema.
    void check(const Write& w)
    {
        SCOPED_TRACE(w.label);
        const std::string before = read(w.node);
        const std::string line = write(w.path, w.value);
        EXPECT_EQ(line, answer_line(w.path, w.answer, w.answer.empty() ? w.result : 0));
        if (w.node == w.path) {
            EXPECT_EQ(validation_failure(w.node, line), "");
        }
        const std::string after = read(w.node);
        if (w.answer.empty()) {
            EXPECT_EQ(after, before) << "nothing written";
        }
        EXPECT_EQ(validation_failure(w.node, after), "");
    }

    // The value a read of `path` answers, as its JSON text.
    std::string read_value(const std::string& path)
    {
        const std::string line = read(path);
        const std::string::size_type from = line.find(R"("readValue":)");
        const std::string::size_type to = line.rfind(R"(,"extensionResult")");
        EXPECT_NE(from, std::string::npos) << line;
        return from == std::string::npos ? std::string() : line.substr(from + 12, to - from - 12);
    }

    // The built-in types the elements of the peer's array (or matrix) of Variants Demo.WriteBack.
    // `name` hold, as a session of the test's own reads them: "Double UInt32", "-" for an empty
    // element; what else the node holds, when it holds no Variants.
    std::string held_types(const std::string& name)
    {
        if (!observer_) {
            observer_ = ZuvoTest::observer_session(peer_->url());
        }
        if (!observer_) {
            return "no session to the peer";
        }
        UaClientSdk::ServiceSettings settings;
        UaReadValueIds ids(1);
        ids[0].nodeId = ZuvoTest::demo_node("WriteBack." + name);
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        const UaStatus status =
            observer_->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        if (status.isBad() || values.empty()) {
            return "no value";
        }
        const auto* elements = values[0].value.array_if<OpcUaType_Variant>();
        if (elements == nullptr) {
            return "type " + std::to_string(static_cast<int>(values[0].value.type()));
        }
        static const char* const kNames[] = {"-",      "Boolean", "SByte",  "Byte",  "Int16",  "UInt16", "Int32",
                                             "UInt32", "Int64",   "UInt64", "Float", "Double", "String"};
        std::string types;
        for (const UaVariant& element : *elements) {
            const auto type = static_cast<std::size_t>(element.type());
            types += (types.empty() ? "" : " ") +
                     (type < std::size(kNames) ? std::string(kNames[type]) : std::to_string(type));
        }
        return types;
    }

    std::shared_ptr<UaClientSdk::UaSession> observer_;
};

// A BaseDataType matrix takes nested vectors of exactly its dimensions, written as the type its
// elements hold (Double): the value as read, another value, one element; whether the server holds
// the elements as Doubles or each in a Variant of its own.
TEST_F(HostProgramWriteBack, ABaseDataTypeMatrixIsWrittenAsTheTypeItHolds)
{
    for (const char* node : {"Demo::WriteBack::AnyMatrix", "Demo::WriteBack::AnyVariantMatrix"}) {
        SCOPED_TRACE(node);
        const std::string asRead = read_value(node);
        EXPECT_EQ(asRead, "[[1.0,2.0,3.0],[4.0,5.0,6.0]]");
        const std::string element = std::string(node) + "[1][2]";
        const std::string row = std::string(node) + "[1]";
        const Write writes[] = {
            {"the value as read", node, node, asRead, asRead},
            {"integers", node, node, "[[6,5,4],[3,2,1]]", "[[6.0,5.0,4.0],[3.0,2.0,1.0]]"},
            {"one element", node, element, "9.5", "9.5"},
            {"rows of another length", node, node, "[[1,2],[3,4]]", "", 269},
            {"a flat vector", node, node, "[1,2,3,4,5,6]", "", 269},
            {"an index per dimension is needed", node, row, "1", "", 269},
        };
        for (const Write& w : writes) {
            check(w);
        }
        EXPECT_EQ(read_value(node), "[[6.0,5.0,4.0],[3.0,2.0,9.5]]");
    }
}

// The times a read answers for a server's time beyond the host's range are written as they read;
// a time beyond them is refused.
TEST_F(HostProgramWriteBack, TheTimesAtTheEndsOfTheHostsRangeAreWrittenBack)
{
    const char* node = "Demo::WriteBack::Time";
    const Write writes[] = {
        {"the latest", node, node, R"("2262-04-11T23:47:16.8547758Z")", R"("2262-04-11T23:47:16.8547758Z")"},
        {"the earliest", node, node, R"("1677-09-21T00:12:43.1452242Z")", R"("1677-09-21T00:12:43.1452242Z")"},
        {"after the latest", node, node, R"("2262-04-11T23:47:16.8547759Z")", "", 269},
        {"before the earliest", node, node, R"("1677-09-21T00:12:43.1452241Z")", "", 269},
    };
    for (const Write& w : writes) {
        check(w);
    }
}

// An array (or matrix) of the abstract Structure type: each structure is written back by the type
// of the element it replaces, a null element as the null structure it reads as, [] as an empty
// array; an element whose type nothing tells cannot be encoded (272), an element that is no
// structure is refused (269).
TEST_F(HostProgramWriteBack, ArraysOfTheAbstractStructureTypeAreWrittenBack)
{
    const char* array = "Demo::WriteBack::Structures";
    const char* matrix = "Demo::WriteBack::StructureMatrix";
    const char* nullArray = "Demo::WriteBack::NullStructures";
    const std::string asRead = read_value(array);
    EXPECT_EQ(asRead, R"([{"X":1.0,"Y":2.0},null,{"X":5.0,"Y":6.0}])");
    const std::string matrixAsRead = read_value(matrix);
    EXPECT_EQ(matrixAsRead, R"([[{"X":1.0,"Y":1.0},null,{"X":1.0,"Y":3.0}],[null,{"X":2.0,"Y":2.0},null]])");
    const Write writes[] = {
        {"the array as read", array, array, asRead, asRead},
        {"members of one element", array, "Demo::WriteBack::Structures[2]", R"({"Y":7})", R"({"X":5.0,"Y":7.0})"},
        {"a structure in place of a null one", array, array, R"([{},{"X":1}])", "", 272},
        {"an element that is no structure", array, array, R"([{},5])", "", 269},
        {"nulls", array, array, "[null,null]", "[null,null]"},
        {"a structure past the array", array, array, R"([null,null,{"X":1}])", "", 272},
        {"no element", array, array, "[]", "[]"},
        {"the matrix as read", matrix, matrix, matrixAsRead, matrixAsRead},
        {"members of one matrix element", matrix, "Demo::WriteBack::StructureMatrix[1][1]", R"({"X":8})",
         R"({"X":8.0,"Y":2.0})"},
        {"rows of another length", matrix, matrix, "[[null,null],[null,null]]", "", 269},
        {"a matrix of nulls", matrix, matrix, "[[null,null,null],[null,null,null]]",
         "[[null,null,null],[null,null,null]]"},
        {"no element into a null array", nullArray, nullArray, "[]", "[]"},
    };
    for (const Write& w : writes) {
        check(w);
    }
}

// The null time 1601-01-01 reads as null inside an array, a matrix and an object; each answer
// fits its schema, and is written back as it reads.
TEST_F(HostProgramWriteBack, NullTimesFitTheirSchemaAndAreWrittenBack)
{
    for (const char* path :
         {"Demo::WriteBack::Times", "Demo::WriteBack::TimeMatrix", "Demo::WriteBack::Holder", "Demo::WriteBack"}) {
        const std::string line = read(path);
        EXPECT_NE(line.find("\"extensionResult\":0,"), std::string::npos) << line;
        EXPECT_EQ(validation_failure(path, line), "") << path;
    }
    EXPECT_EQ(read_value("Demo::WriteBack::Holder"), R"({"Started":null,"Level":1.5})");
    const char* times = "Demo::WriteBack::Times";
    const char* timeMatrix = "Demo::WriteBack::TimeMatrix";
    const std::string timesAsRead = read_value(times);
    EXPECT_EQ(timesAsRead, R"([null,"2024-05-07T07:08:09Z"])");
    const std::string matrixAsRead = read_value(timeMatrix);
    EXPECT_EQ(matrixAsRead, R"([["2024-05-07T07:08:09Z",null],[null,"2024-05-07T07:08:09Z"]])");
    const Write writes[] = {
        {"the array as read", times, times, timesAsRead, timesAsRead},
        {"the matrix as read", timeMatrix, timeMatrix, matrixAsRead, matrixAsRead},
        {"the object as read", "Demo::WriteBack::Holder", "Demo::WriteBack::Holder", R"({"Started":null})",
         R"({"Started":null,"Level":1.5})"},
    };
    for (const Write& w : writes) {
        check(w);
    }
}

// A null element of a ByteString array (an Image matrix too) writes a null ByteString, as it
// reads; so the arrays are written back as they read.
TEST_F(HostProgramWriteBack, NullByteStringsInArraysAreWrittenBack)
{
    const char* bytes = "Demo::WriteBack::Bytes";
    const char* images = "Demo::WriteBack::Images";
    const std::string bytesAsRead = read_value(bytes);
    EXPECT_EQ(bytesAsRead, R"(["AQI=",null])");
    const std::string imagesAsRead = read_value(images);
    EXPECT_EQ(imagesAsRead, "[[null,null],[null,null]]");
    const Write writes[] = {
        {"the array as read", bytes, bytes, bytesAsRead, bytesAsRead},
        {"a null element first", bytes, bytes, R"([null,"Bw=="])", R"([null,"Bw=="])"},
        {"the Image matrix as read", images, images, imagesAsRead, imagesAsRead},
        {"an Image element", images, "Demo::WriteBack::Images[0][1]", R"("AQI=")", R"("AQI=")"},
        {"text that is no base64", bytes, bytes, R"(["AQI=","#"])", "", 269},
    };
    for (const Write& w : writes) {
        check(w);
    }
    EXPECT_EQ(read_value(images), R"([[null,"AQI="],[null,null]])");
}

// An enumeration holding a value outside its list answers it as it is, and that answer fits the
// schema; a value outside the list is written as the server takes it, and so is one inside.
TEST_F(HostProgramWriteBack, AnEnumerationValueOutsideTheListFitsItsSchema)
{
    const char* color = "Demo::WriteBack::Color";
    EXPECT_EQ(read_value(color), "7");
    EXPECT_EQ(validation_failure(color, read(color)), "");
    const Write writes[] = {
        {"a named value", color, color, "1", "1"},
        {"a value outside the list", color, color, "9", "9"},
        {"a number with a fraction", color, color, "1.5", "", 269},
    };
    for (const Write& w : writes) {
        check(w);
    }
}

// An array of Variants that hold different types is written back as it reads, each element as a
// Variant of the type it holds; an element alone goes as that type when the value fits it, else as
// the value's own type. The server keeps an array of Variants throughout.
TEST_F(HostProgramWriteBack, AnArrayOfVariantsOfDifferentTypesKeepsEachElementsType)
{
    const std::string node = "Demo::WriteBack::Variants";
    const std::string asRead = read_value(node);
    EXPECT_EQ(asRead, R"([1.0,2.0,"three",true,5.5])");
    EXPECT_EQ(held_types("Variants"), "Double UInt32 String Boolean Float");
    const Write asTheyHold[] = {
        {"the array as read", node, node, asRead, asRead},
        {"a String element", node, node + "[2]", R"("four")", R"("four")"},
        {"a Double element", node, node + "[0]", "9.5", "9.5"},
        {"a Boolean element", node, node + "[3]", "false", "false"},
        {"a UInt32 element", node, node + "[1]", "7", "7.0"},
        {"a Float element", node, node + "[4]", "0.1", "0.10000000149011612"},
    };
    for (const Write& w : asTheyHold) {
        check(w);
    }
    EXPECT_EQ(held_types("Variants"), "Double UInt32 String Boolean Float");
    const Write otherTypes[] = {
        {"a value the element's type does not take", node, node + "[1]", "-1", "-1"},
        {"text for a Double", node, node + "[0]", R"("nine")", R"("nine")"},
        {"other values", node, node, R"(["ten",2.5,"x",true,0.5])", R"(["ten",2.5,"x",true,0.5])"},
        {"a single value", node, node, "5", "", 269},
        {"an element of no type", node, node, R"(["a",{"b":1},"c",true,1])", "", 269},
        {"an index outside the array", node, node + "[5]", "1", "", 269},
        {"another length", node, node, R"([1,"a"])", R"([1,"a"])"},
        {"no element", node, node, "[]", "[]"},
        {"elements past the array", node, node, asRead, asRead},
    };
    for (const Write& w : otherTypes) {
        check(w);
    }
    EXPECT_EQ(held_types("Variants"), "Double Double String Boolean Double");
}

// A matrix of Variants that hold different types takes nested vectors of exactly its dimensions,
// or one element by its indices, each element as the type it holds when the value fits it.
TEST_F(HostProgramWriteBack, AMatrixOfVariantsOfDifferentTypesKeepsEachElementsType)
{
    const std::string node = "Demo::WriteBack::VariantMatrix";
    const std::string asRead = read_value(node);
    EXPECT_EQ(asRead, R"([[-6,"b"],[false,0.5]])");
    const Write writes[] = {
        {"the matrix as read", node, node, asRead, asRead},
        {"an Int16 element", node, node + "[0][0]", "300", "300"},
        {"a Boolean element", node, node + "[1][0]", "true", "true"},
        {"a value the element's type does not take", node, node + "[0][0]", "1.5", "1.5"},
        {"rows of another length", node, node, R"([[1],[2]])", "", 269},
        {"a flat vector", node, node, R"([1,"b",true,0.5])", "", 269},
        {"one index", node, node + "[1]", "1", "", 269},
    };
    for (const Write& w : writes) {
        check(w);
    }
    EXPECT_EQ(read_value(node), R"([[1.5,"b"],[true,0.5]])");
    EXPECT_EQ(held_types("VariantMatrix"), "Double String Boolean Double");
}

// A null element of an array of a concrete structure writes the null structure, as it reads.
TEST_F(HostProgramWriteBack, ANullElementOfAStructureArrayIsWrittenBack)
{
    const char* node = "Demo::WriteBack::Ranges";
    const std::string asRead = read_value(node);
    EXPECT_EQ(asRead, R"([{"Low":0.0,"High":10.0},null])");
    const Write writes[] = {
        {"the array as read", node, node, asRead, asRead},
        {"a null element first", node, node, R"([null,{"High":2}])", R"([null,{"Low":0.0,"High":2.0}])"},
        {"nulls only", node, node, "[null,null]", "[null,null]"},
        {"an element that is no structure", node, node, "[null,5]", "", 269},
    };
    for (const Write& w : writes) {
        check(w);
    }
}

// A variable of the abstract Structure type whose value no definition describes reads as its
// children; nothing tells the encoding of its value, so it is not written (272).
TEST_F(HostProgramWriteBack, AnAbstractStructureReadAsItsChildrenIsNotWritten)
{
    const char* node = "Demo::Structures::RawRecord";
    const std::string asRead = read_value(node);
    EXPECT_EQ(asRead, R"({"Id":7,"Label":"raw"})");
    check({"the value as read", node, node, asRead, "", 272});
}

} // namespace host_program_write_back_test
