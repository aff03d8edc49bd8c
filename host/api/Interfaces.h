// The host's extension interfaces: the listeners an extension implements, the extension
// interface itself (IZuvoSrvExt), the host object (IZuvoSrvExtHost), and the process-wide
// host pointer (initialize_api, host()). Virtual operations are declared in slot order.
#pragma once

#include "host/api/Alarm.h"
#include "host/api/Command.h"
#include "host/api/Context.h"
#include "host/api/ErrorValue.h"
#include "host/api/Event.h"
#include "host/api/Localizable.h"
#include "host/api/Message.h"
#include "host/api/String.h"
#include "host/api/Value.h"

#include <cstdint>

namespace ZuvoSrv {

class IAsyncRequestResponse;
class IAsyncEventLocalizationResponse;

// Every listener operation takes its Context by value and owns it.

class IZuvoSrvListener {
public:
    IZuvoSrvListener() = default;
    IZuvoSrvListener(const IZuvoSrvListener&) = default;
    IZuvoSrvListener(IZuvoSrvListener&&) = default;
    IZuvoSrvListener& operator=(const IZuvoSrvListener&) { return *this; }
    IZuvoSrvListener& operator=(IZuvoSrvListener&&) { return *this; }

    virtual ListenerType type() const = 0;
    virtual ~IZuvoSrvListener();
};

class IZuvoSrvRequestListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvRequestListener() override;
    // Answers every command of the group before it returns.
    virtual void handle_request(Context context, CommandGroup& commands) = 0;
};

class IZuvoSrvShutdownListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvShutdownListener() override;
    virtual ErrorValue handle_shutdown(Context context) = 0;
};

class IZuvoSrvConfigListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvConfigListener() override;
    // A batch of configuration changes begins, ends, or the whole configuration was reloaded.
    virtual ResultPair handle_config_begin_update(Context context) = 0;
    virtual ResultPair handle_config_end_update(Context context) = 0;
    virtual ResultPair handle_config_reloaded(Context context) = 0;
    // path: section "::" entry [ "::" key ...]
    virtual ResultPair handle_config_changed(Context context, const char* path) = 0;
    virtual ResultPair handle_config_removed(Context context, const char* path) = 0;
    virtual ResultPair handle_config_renamed(Context context, const char* oldPath, const char* newPath) = 0;
};

class IZuvoSrvSessionListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvSessionListener() override;
    virtual ResultPair handle_session_created(Context context) = 0;
    virtual ResultPair handle_session_destroyed(Context context) = 0;
    virtual ResultPair handle_session_login(Context context) = 0;
    virtual ResultPair handle_session_logout(Context context) = 0;
    virtual ResultPair handle_session_changed(Context context) = 0;
    virtual ResultPair handle_session_locale_changed(Context context) = 0;
};

class IZuvoSrvEventListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvEventListener() override;
    virtual ResultPair handle_event(Context context, const Event& event) = 0;
    virtual ResultPair handle_events(Context context, const Value& events) = 0;
    virtual ResultPair handle_event_registered(Context context) = 0;
    virtual ResultPair handle_event_unregistered(Context context) = 0;
};

class IZuvoSrvAlarmProviderListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvAlarmProviderListener() override;
    virtual ResultPair handle_alarm_confirm(Context context, int32_t alarmId) = 0;
    virtual ResultPair handle_alarm_clear(Context context, int32_t alarmId) = 0;
};

class IZuvoSrvExportListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvExportListener() override;
    virtual ResultPair handle_export(Context context, const char* path, Value& data) = 0;
    virtual ResultPair handle_import(Context context, const char* path, const Value& data) = 0;
};

class IZuvoSrvAsyncRequestListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvAsyncRequestListener() override;
    virtual ResultPair handle_async_request(Context context, CommandGroup& commands,
                                            IAsyncRequestResponse* response) = 0;
    virtual ResultPair handle_async_cancel(Context context, IAsyncRequestResponse* response) = 0;
};

class IZuvoSrvSubscriptionListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvSubscriptionListener() override;
    virtual ResultPair handle_subscribe(Context context, CommandGroup& commands) = 0;
    virtual ResultPair handle_unsubscribe(Context context, CommandGroup& commands) = 0;
};

class IZuvoSrvAuthListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvAuthListener() override;
    virtual ResultPair handle_authenticate(Context context, const Value& credentials) = 0;
    virtual ResultPair handle_authorize(Context context, const char* resource) = 0;
};

class IZuvoSrvEventLocalizationListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvEventLocalizationListener() override;
    virtual ResultPair handle_localize(Context context, const Event& event, String& text) = 0;
};

class IZuvoSrvAsyncEventLocalizationListener : public IZuvoSrvListener {
public:
    ListenerType type() const override;
    ~IZuvoSrvAsyncEventLocalizationListener() override;
    virtual ResultPair handle_localize_async(Context context, const Event& event,
                                             IAsyncEventLocalizationResponse* response) = 0;
};

// Base of the host's answer objects for asynchronous calls; no virtual operations.
class IAsyncRequest {
public:
    IAsyncRequest() = default;
    IAsyncRequest(const IAsyncRequest&) = default;
    IAsyncRequest(IAsyncRequest&&) = default;
    IAsyncRequest& operator=(const IAsyncRequest&) { return *this; }
    IAsyncRequest& operator=(IAsyncRequest&&) { return *this; }

protected:
    ~IAsyncRequest() = default;
};

class IAsyncRequestResponse : public IAsyncRequest {
public:
    virtual void complete(CommandGroup& commands) = 0;
    virtual void fail(const ResultPair& result) = 0;

protected:
    ~IAsyncRequestResponse() = default;
};

class IAsyncEventLocalizationResponse : public IAsyncRequest {
public:
    virtual void complete(const String& text) = 0;

protected:
    ~IAsyncEventLocalizationResponse() = default;
};

// The extension object that ext_interface creates.
class IZuvoSrvExt {
public:
    IZuvoSrvExt() = default;
    IZuvoSrvExt(const IZuvoSrvExt&) = default;
    IZuvoSrvExt(IZuvoSrvExt&&) = default;
    IZuvoSrvExt& operator=(const IZuvoSrvExt&) { return *this; }
    IZuvoSrvExt& operator=(IZuvoSrvExt&&) { return *this; }

    // Called once before any request.
    virtual ResultPair init(Context context) = 0;
    // Text of a result code that the extension wrote into a command or returned.
    virtual String error_text(uint32_t code) = 0;
    virtual ~IZuvoSrvExt() = default;
};

// The host object. Operations 3, 7, 8, 13 and 14 are the ones extensions use; the host
// program answers the others with HMI_E_NOT_IMPLEMENTED.
class IZuvoSrvExtHost {
public:
    IZuvoSrvExtHost() = default;
    IZuvoSrvExtHost(const IZuvoSrvExtHost&) = default;
    IZuvoSrvExtHost(IZuvoSrvExtHost&&) = default;
    IZuvoSrvExtHost& operator=(const IZuvoSrvExtHost&) { return *this; }
    IZuvoSrvExtHost& operator=(IZuvoSrvExtHost&&) { return *this; }

    /*  0 */ virtual ResultPair host_version(Value& version) = 0;
    /*  1 */ virtual ResultPair send_event(const Context& context, const Event& event) = 0;
    /*  2 */ virtual ResultPair send_alarm(const Context& context, const Alarm& alarm) = 0;
    /*  3 */ virtual ResultPair send_message(const Context& context, const Message& message) = 0;
    /*  4 */ virtual ResultPair localize(const Context& context, const ILocalizable& item, String& text) = 0;
    /*  5 */ virtual ResultPair execute_request(const Context& context, CommandGroup& commands) = 0;
    /*  6 */ virtual ResultPair unregister_listener(const Context& context, IZuvoSrvListener* listener) = 0;
    // settings: a Vector of settings records (Structs).
    /*  7 */ virtual ResultPair register_listener_with_settings(const Context& context, IZuvoSrvListener* listener,
                                                                const Value& settings) = 0;
    /*  8 */ virtual ResultPair register_listener(const Context& context, IZuvoSrvListener* listener) = 0;
    /*  9 */ virtual ResultPair list_config(const Context& context, const char* path, Value& names) = 0;
    /* 10 */ virtual ResultPair remove_config(const Context& context, const char* path) = 0;
    /* 11 */ virtual ResultPair rename_config(const Context& context, const char* path, const char* newName) = 0;
    /* 12 */ virtual ResultPair config_schema(const Context& context, const char* path, Value& schema) = 0;
    // Writes a configuration value; 0 on success, else an ErrorValue.
    /* 13 */ virtual int write_config(const Context& context, const char* path, const Value& value) = 0;
    // Reads a configuration value: a Map for a section, a Struct for an entry, the member
    // itself for a deeper path, a null value when absent.
    /* 14 */ virtual Value read_config(const Context& context, const char* path) = 0;
    /* 15 */ virtual ResultPair data_directory(const Context& context, String& path) = 0;

    virtual ~IZuvoSrvExtHost() = default;
};

// Stores the host object; the first call of ext_interface. A null pointer clears it.
void initialize_api(IZuvoSrvExtHost* host);
// The host object given to initialize_api, or null.
IZuvoSrvExtHost* host();

} // namespace ZuvoSrv
