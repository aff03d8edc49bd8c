// Numbers of the 25 OPC UA built-in types (OPC UA Part 6, 5.1.2).
#pragma once

#include <cstdint>

// The numbers are the type ids the encoding carries. They run without a gap from Null at 0 to 25,
// so the underlying uint8_t holds all 26.
enum OpcUa_BuiltInType : std::uint8_t {
    OpcUaType_Null = 0,
    OpcUaType_Boolean = 1,
    OpcUaType_SByte = 2,
    OpcUaType_Byte = 3,
    OpcUaType_Int16 = 4,
    OpcUaType_UInt16 = 5,
    OpcUaType_Int32 = 6,
    OpcUaType_UInt32 = 7,
    OpcUaType_Int64 = 8,
    OpcUaType_UInt64 = 9,
    OpcUaType_Float = 10,
    OpcUaType_Double = 11,
    OpcUaType_String = 12,
    OpcUaType_DateTime = 13,
    OpcUaType_Guid = 14,
    OpcUaType_ByteString = 15,
    OpcUaType_XmlElement = 16,
    OpcUaType_NodeId = 17,
    OpcUaType_ExpandedNodeId = 18,
    OpcUaType_StatusCode = 19,
    OpcUaType_QualifiedName = 20,
    OpcUaType_LocalizedText = 21,
    OpcUaType_ExtensionObject = 22,
    OpcUaType_DataValue = 23,
    OpcUaType_Variant = 24,
    OpcUaType_DiagnosticInfo = 25,
};

// A number n names a known built-in type exactly when 0 <= n <= OpcUaType_Last, because the list
// above has no gaps.
constexpr int OpcUaType_Last = OpcUaType_DiagnosticInfo;
