// The reader's probes on Windows: the network list manager, the WLAN API,
// the default audio endpoint and the power status.

#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <netlistmgr.h>
#include <wlanapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/sysicons/reader.h"
#include "base/com_ptr.h"
#include "base/system_module.h"
#include "base/text.h"

namespace system_icons {

namespace {

// Identifiers handed to CoCreateInstance, IMMDevice::Activate and IPropertyStore::GetValue below.
// The property key pairs a format GUID with property id 14.
constexpr CLSID clsid_network_list_manager = {0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
constexpr IID iid_network_list_manager = {0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
constexpr CLSID clsid_mm_device_enumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID iid_mm_device_enumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr IID iid_audio_endpoint_volume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
constexpr PROPERTYKEY device_friendly_name = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// Context mask passed to every CoCreateInstance and Activate call in this file.
constexpr DWORD clsctx_all = 23;
// Interface opcode for the second WlanQueryInterface call in read_wlan. It is used only when the
// current-connection query fails or answers with too few bytes, and its answer is read as a 32-bit
// signed value.
constexpr DWORD wlan_opcode_rssi = 0x10000102;
// Smallest byte count accepted before the current-connection answer is read as
// WLAN_CONNECTION_ATTRIBUTES; a shorter answer falls through to the opcode query above.
constexpr std::size_t min_connection_attributes = 604;

using WlanOpen = DWORD(WINAPI*)(DWORD, PVOID, PDWORD, PHANDLE);
using WlanClose = DWORD(WINAPI*)(HANDLE, PVOID);
using WlanEnum = DWORD(WINAPI*)(HANDLE, PVOID, PWLAN_INTERFACE_INFO_LIST*);
using WlanQuery = DWORD(WINAPI*)(HANDLE, const GUID*, WLAN_INTF_OPCODE, PVOID, PDWORD, PVOID*,
                                 PWLAN_OPCODE_VALUE_TYPE);
using WlanFree = VOID(WINAPI*)(PVOID);
using ToStringAlloc = HRESULT(WINAPI*)(const PROPVARIANT&, PWSTR*);

// Process-wide counts of COM object creations by audio() and network(), across every probe
// instance. They are atomic so that any thread can read them while the probing thread counts.
std::atomic<std::uint64_t> enumerators_made{0};
std::atomic<std::uint64_t> managers_made{0};

// Windows probes that keep state between readings: a network list manager with a use count, an
// audio device enumerator and an open WLAN handle. begin() initialises COM on the calling thread
// and must come first. end() gives everything back, and every other call uses objects made on that
// same thread.
class SystemProbes final : public ReaderProbes {
public:
    // Records whether CoInitializeEx succeeded so that end() balances only a successful call; a
    // failure, such as a thread already in another apartment, leaves com_ false.
    void begin() override { com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }

    // The WLAN handle is closed and both COM pointers are released before CoUninitialize, because
    // COM objects have to be released while COM is still initialised on the thread. Both flags are
    // cleared so that a second call closes nothing again.
    void end() override {
        if (wlan_open_ && close_) close_(wlan_handle_, nullptr);
        wlan_open_ = false;
        enumerator_.reset();
        manager_.reset();
        if (com_) CoUninitialize();
        com_ = false;
    }

    // Connectivity and the network name come from the kept manager, then read_wlan adds the
    // wireless fields and may supply the name.
    NetworkReading network() override {
        NetworkReading reading;
        // The network list manager answers from the system's network list
        // service each time it is asked; making it reads every adapter of
        // the machine (under Wine some 300 calls into the Wine server and
        // 50 ms of a core). It is kept and made anew only after
        // `network_manager_uses` readings or a failed call (a service
        // restarted), so that a copy that does not follow the system (as
        // Wine's does not) is a minute old at most.
        if (manager_ && manager_uses_ >= network_manager_uses) manager_.reset();
        // Each creation is counted and restarts the use count. On failure the pointer is cleared
        // so that the next reading tries again, and connected and internet keep the values
        // NetworkReading starts with.
        if (!manager_) {
            ++managers_made;
            manager_uses_ = 0;
            if (FAILED(CoCreateInstance(clsid_network_list_manager, nullptr, clsctx_all, iid_network_list_manager,
                                        reinterpret_cast<void**>(manager_.put()))))
                manager_.reset();
        }
        if (manager_) {
            ++manager_uses_;
            NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
            // A failed query drops the manager so that the next reading makes a new one. connected
            // is true for every value but disconnected; internet is true when any bit of the 0x440
            // mask is set.
            if (SUCCEEDED(manager_->GetConnectivity(&connectivity))) {
                reading.connected = connectivity != NLM_CONNECTIVITY_DISCONNECTED;
                reading.internet = (connectivity & 0x440) != 0;
            } else {
                manager_.reset();
            }
            // The name is asked only while connected and while the manager survived the query;
            // read_wlan falls back to the SSID when it stays empty.
            if (reading.connected && manager_) reading.name = connected_network_name(*manager_.get());
        }
        // Runs even when no manager could be made, so wireless presence is still reported. It
        // relies on reading.connected as set above.
        read_wlan(reading);
        return reading;
    }

    // Returns nullopt at the first failing step. Only a failed creation clears the enumerator;
    // failures after that keep it for the next call.
    std::optional<AudioReading> audio() override {
        // The device enumerator stays for the thread's life: making it
        // anew each second lists every audio device of the system again
        // (under Wine the sound driver probes its devices each time). The
        // default device and its volume are asked anew every cycle.
        if (!enumerator_) {
            ++enumerators_made;
            if (FAILED(CoCreateInstance(clsid_mm_device_enumerator, nullptr, clsctx_all, iid_mm_device_enumerator,
                                        reinterpret_cast<void**>(enumerator_.put())))) {
                enumerator_.reset();
                return std::nullopt;
            }
        }
        tlx::ComPtr<IMMDevice> device;
        // The default render endpoint for the console role is asked every call, so a switch of
        // default device shows at the next reading.
        if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device.put())) || !device)
            return std::nullopt;
        tlx::ComPtr<IAudioEndpointVolume> volume;
        if (FAILED(device->Activate(iid_audio_endpoint_volume, clsctx_all, nullptr,
                                    reinterpret_cast<void**>(volume.put()))) ||
            !volume)
            return std::nullopt;
        float scalar = 0;
        BOOL muted = FALSE;
        if (FAILED(volume->GetMasterVolumeLevelScalar(&scalar)) || FAILED(volume->GetMute(&muted)))
            return std::nullopt;
        AudioReading reading;
        // The scalar becomes a rounded percentage clamped to 0..100. For example, 0.456 gives
        // 45.6, which lround turns into 46. The bounds are long to match lround's result type.
        reading.volume = static_cast<std::uint32_t>(std::clamp(std::lround(scalar * 100.0f), 0l, 100l));
        reading.muted = muted != FALSE;
        // The name is empty when the property store cannot be read; the volume and mute values
        // stay valid.
        reading.name = device_name(*device.get());
        return reading;
    }

    // With no status, with bit 0x80 set in BatteryFlag, or with a percentage above 100, the result
    // is 0 percent, not on AC and no_battery. Otherwise AC is true only for ACLineStatus 1, and
    // bit 8 of BatteryFlag picks charging.
    std::uint64_t power() override {
        SYSTEM_POWER_STATUS status{};
        if (!GetSystemPowerStatus(&status) || (status.BatteryFlag & 0x80) || status.BatteryLifePercent > 100)
            return pack_power(0, false, no_battery);
        return pack_power(status.BatteryLifePercent, status.ACLineStatus == 1,
                          (status.BatteryFlag & 8) ? charging : not_charging);
    }

private:
    // Takes the first network that the connected-network enumerator yields. Next must return
    // exactly S_OK with one item, since S_FALSE is also a success code but means fewer were
    // fetched. The BSTR is measured with SysStringLen and freed once converted.
    static std::string connected_network_name(INetworkListManager& manager) {
        tlx::ComPtr<IEnumNetworks> networks;
        if (FAILED(manager.GetNetworks(NLM_ENUM_NETWORK_CONNECTED, networks.put())) || !networks) return {};
        tlx::ComPtr<INetwork> network;
        ULONG fetched = 0;
        if (networks->Next(1, network.put(), &fetched) != S_OK || fetched != 1 || !network) return {};
        BSTR name = nullptr;
        if (FAILED(network->GetName(&name)) || !name) return {};
        std::string out = tlx::to_utf8(std::wstring_view(name, SysStringLen(name)));
        SysFreeString(name);
        return out;
    }

    // Reads the friendly-name property. PropVariantToStringAlloc is looked up once per process
    // through the function-local static; without it, or when it fails, a VT_LPWSTR value is read
    // directly. The PROPVARIANT is initialised first and cleared on every path after the store
    // opens.
    static std::string device_name(IMMDevice& device) {
        tlx::ComPtr<IPropertyStore> store;
        if (FAILED(device.OpenPropertyStore(STGM_READ, store.put())) || !store) return {};
        PROPVARIANT value;
        PropVariantInit(&value);
        std::string name;
        if (SUCCEEDED(store->GetValue(device_friendly_name, &value))) {
            static const auto to_string = winhelpers::system_function<ToStringAlloc>("propsys.dll", "PropVariantToStringAlloc");
            PWSTR text = nullptr;
            if (to_string && SUCCEEDED(to_string(value, &text)) && text) {
                name = tlx::to_utf8(text);
                // The caller owns the string from PropVariantToStringAlloc and frees it here. The
                // pwszVal fallback belongs to the PROPVARIANT and is freed by PropVariantClear.
                CoTaskMemFree(text);
            } else if (value.vt == VT_LPWSTR && value.pwszVal) {
                name = tlx::to_utf8(value.pwszVal);
            }
        }
        PropVariantClear(&value);
        return name;
    }

    // The WLAN functions are looked up on each call. The handle is opened once and kept, and only
    // the first connected interface is examined. Sets has_wireless_interface, signal and wireless,
    // and fills the name from the SSID when the manager gave none.
    void read_wlan(NetworkReading& reading) {
        const auto open = winhelpers::system_function<WlanOpen>("wlanapi.dll", "WlanOpenHandle");
        const auto enumerate = winhelpers::system_function<WlanEnum>("wlanapi.dll", "WlanEnumInterfaces");
        const auto query = winhelpers::system_function<WlanQuery>("wlanapi.dll", "WlanQueryInterface");
        const auto release = winhelpers::system_function<WlanFree>("wlanapi.dll", "WlanFreeMemory");
        // Stored for end() to close the kept handle; it is taken even when the other functions are
        // missing.
        close_ = winhelpers::system_function<WlanClose>("wlanapi.dll", "WlanCloseHandle");
        if (!open || !enumerate || !query || !release) return;
        if (!wlan_open_) {
            DWORD negotiated = 0;
            // Asks for client version 2; the negotiated version is not used. On failure wlan_open_
            // stays false and the next reading tries again.
            if (open(2, nullptr, &negotiated, &wlan_handle_) != ERROR_SUCCESS) return;
            wlan_open_ = true;
        }
        PWLAN_INTERFACE_INFO_LIST list = nullptr;
        // On enumeration failure the function returns before touching any wireless field, so they
        // keep the caller's values.
        if (enumerate(wlan_handle_, nullptr, &list) != ERROR_SUCCESS || !list) return;
        reading.has_wireless_interface = list->dwNumberOfItems > 0;
        const WLAN_INTERFACE_INFO* connected = nullptr;
        for (DWORD i = 0; i < list->dwNumberOfItems; ++i)
            if (list->InterfaceInfo[i].isState == wlan_interface_state_connected) {
                connected = &list->InterfaceInfo[i];
                break;
            }
        std::string ssid;
        if (connected) {
            DWORD size = 0;
            void* data = nullptr;
            if (query(wlan_handle_, &connected->InterfaceGuid, wlan_intf_opcode_current_connection, nullptr, &size,
                      &data, nullptr) == ERROR_SUCCESS &&
                data && size >= min_connection_attributes) {
                const auto* attributes = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
                const auto& association = attributes->wlanAssociationAttributes;
                // Signal quality is capped at 100, and the SSID length at the 32 bytes ucSSID
                // holds. The bytes are then decoded as UTF-8 with each invalid sequence replaced.
                reading.signal = std::min<std::uint32_t>(association.wlanSignalQuality, 100);
                const std::size_t length = std::min<std::size_t>(association.dot11Ssid.uSSIDLength, 32);
                ssid = utf8_with_replacements(
                    std::string_view(reinterpret_cast<const char*>(association.dot11Ssid.ucSSID), length));
                release(data);
            } else {
                if (data) release(data);
                data = nullptr;
                size = 0;
                // Signal stays 100 when the second query fails or returns fewer than 4 bytes, so a
                // connected interface whose strength cannot be read shows full strength.
                reading.signal = 100;
                if (query(wlan_handle_, &connected->InterfaceGuid, static_cast<WLAN_INTF_OPCODE>(wlan_opcode_rssi),
                          nullptr, &size, &data, nullptr) == ERROR_SUCCESS &&
                    data) {
                    if (size >= 4) reading.signal = rssi_signal(*static_cast<const std::int32_t*>(data));
                    release(data);
                }
            }
        }
        release(list);
        // wireless needs both a connection seen by the manager and a connected WLAN interface.
        // Without both the signal is zeroed, so a WLAN link while the manager reports disconnected
        // shows no signal.
        reading.wireless = (reading.connected && connected) ? 1 : 0;
        if (!reading.wireless) reading.signal = 0;
        if (reading.wireless && reading.name.empty()) reading.name = std::move(ssid);
    }

    // The loop relies on decode_utf8 advancing i past each sequence, valid or not. Each invalid
    // sequence becomes U+FFFD in the output.
    static std::string utf8_with_replacements(std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size();) {
            const char32_t code_point = tlx::decode_utf8(bytes, i);
            tlx::append_utf8(out, code_point == tlx::invalid_code_point ? U'\uFFFD' : code_point);
        }
        return out;
    }

    tlx::ComPtr<IMMDeviceEnumerator> enumerator_;
    tlx::ComPtr<INetworkListManager> manager_;
    // Readings taken from the current manager; once it reaches network_manager_uses, the next
    // reading makes a new manager.
    std::uint32_t manager_uses_ = 0;
    // Meaningful only while wlan_open_ is true.
    HANDLE wlan_handle_ = nullptr;
    WlanClose close_ = nullptr;
    bool wlan_open_ = false;
    bool com_ = false;
};

}  // namespace

// Each call makes a separate probe set with its own COM objects and WLAN handle.
std::shared_ptr<ReaderProbes> system_probes() {
    return std::make_shared<SystemProbes>();
}

std::uint64_t audio_enumerators_made() {
    return enumerators_made.load();
}

std::uint64_t network_managers_made() {
    return managers_made.load();
}

}  // namespace system_icons
