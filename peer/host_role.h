// The peer as host: it serves its volumes to a KORVAN master, answering the
// session start, the identification, the parameters, the listings, drive
// and folder changes, the untranslated file requests "6" and "7", and the
// three transfer requests that it translates on the way ("<", ">", "R").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faults.h"
#include "peer_log.h"
#include "translate.h"
#include "volume.h"

namespace korvan::peer {

struct HostConfig {
    std::string password;
    // The parameters the answer to "2" lists, in this order: any of M, V, B
    // and O, each at most once.
    std::string parameter_order = "MVBO";
    int model = 1;
    // Announced with "V"; a number without an entry encoding is announced as
    // given and the listings then use the encoding of 1280.
    int version = 1280;
    int block_bytes = 4096;  // announced with "B"; the largest "D" either side sends
    std::string options = "S7";
    bool once = false;  // end after the first session
    // Announce the link extension after the parameters, and take it when
    // the master asks for it.
    bool extension = true;
    // The largest file or translation the peer takes in or sends; beyond it
    // the request fails with 125.
    uint64_t max_file_bytes = 64u << 20;
    uint64_t progress_step_bytes = 16384;  // input bytes between two "%" messages
    // Files (Macintosh names) whose data are changed in one byte the first
    // time they are sent or stored, as a line can change them without the
    // block check seeing it.
    std::vector<std::string> damage_once;
};

// Checks the configuration; an error text for the user, empty when good.
std::string check_host_config(const HostConfig& config);

enum class HostEnd {
    LineEnded,     // the master closed the line
    HungUp,        // a --hangup-at fault closed it
    Stopped,       // SIGINT or SIGTERM
    SessionsDone,  // `once`, after the first session
};

class HostRole {
public:
    HostRole(VolumeSet& volumes, HostConfig config, FaultPlan faults, PeerLog& log);
    // Serves sessions on the open line until it ends.
    HostEnd run();
    // Messages received so far.
    uint64_t messages() const { return messages_; }

private:
    struct Message {
        int type = 0;
        std::string data;
    };

    void serve_session();
    void dispatch(const Message& m);
    Message recv();
    void apply_fault(const Fault& f);
    void send(char type, std::string_view data = {});
    void send_text(const std::string& message);  // type character first
    void expect_yes(const char* after);
    void fail_unexpected(const Message& m, const char* after);

    void identify(const Message& m);
    void parameters();
    void take_extension(const Message& m);
    void listing(char block_type, bool path);
    void next_volume();
    void enter_folder(const Message& m);
    void send_file(const Message& m);
    void receive_file(const Message& m);
    void get(const Message& m);
    void put(const Message& m);
    void translate_pc_file(const Message& m);

    std::string receive_data();
    void send_data(const std::string& bytes);
    std::string read_host_file(uint32_t folder, const std::string& mac_name);
    void write_host_file(uint32_t folder, const std::string& mac_name, const std::string& bytes,
                         const FinderCodes& codes);
    std::string translate_with_progress(const TranslateRequest& request, const std::string& input,
                                        const std::string& name);
    uint32_t folder_for(uint32_t id);
    // `bytes` with one byte changed when `name` is still to be damaged once.
    std::string damaged(const std::string& name, std::string bytes);
    bool known_folder(uint32_t id) const;

    VolumeSet& volumes_;
    HostConfig config_;
    FaultPlan faults_;
    PeerLog& log_;
    uint64_t messages_ = 0;
    size_t damages_ = 0;  // bytes changed by damage_once so far
    bool identified_ = false;
    bool extension_offered_ = false;  // this session's parameters announced it
    uint32_t current_folder_ = 0;
    std::string buffer_;
};

}  // namespace korvan::peer
