// Every value a read answers can be written back, and every answer fits the schema "GetSchema"
// gives for its path: through the host program against the node-opcua peer (its Demo::WriteBack
// nodes keep whatever is written, as other servers do): matrices of the abstract BaseDataType,
// the times at the ends of the host's range, arrays and matrices of the abstract Structure type,
// null times and null ByteStrings inside arrays, matrices and objects, and an enumeration holding
// a value outside its list.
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

} // namespace host_program_write_back_test
