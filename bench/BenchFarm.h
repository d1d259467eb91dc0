// A farm in a fresh temporary folder holding one unpaced simulated board, with the driver seam pointed
// at it: the set-up the C++ benchmarks share. The folder goes with the object.
#pragma once

#include "board/QXBoard.h"
#include "sim/farm/SimFarm.h"
#include "system/DriverPort.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

class CBenchFarm {
public:
    // An unpaced board of product whose images are fpga and fpga + "DEF".
    static SimBoardConf Conf(uint16_t product, const std::string& fpga) {
        SimBoardConf conf;
        conf.product = product;
        conf.fpga = fpga;
        conf.fpgaDefault = fpga + "DEF";
        conf.pace = false;
        return conf;
    }

    // Makes the folder from pattern (a mkdtemp pattern), adds the board of conf and its images; a
    // refusal is printed on standard output.
    bool Create(std::string pattern, const SimBoardConf& conf) {
        if (mkdtemp(pattern.data()) == nullptr)
            return false;
        m_folder.reset(new std::string(pattern));
        setenv(QX_SIM_ENV, pattern.c_str(), 1);
        std::string error;
        if (!SimFarmAddBoard(pattern, conf, m_node, error) ||
            !SimFarmWriteImages(pattern, conf.fpga, conf.fpgaDefault, error)) {
            printf("%s\n", error.c_str());
            return false;
        }
        m_conf = conf;
        return true;
    }

    // The catalogue record of the board: device type, friendly name and the paths it offers.
    _QXDEVICEINFO Info(uint8_t deviceType, const char* name) const {
        _QXDEVICEINFO info{};
        info.DeviceType = deviceType;
        info.Play = m_conf.play ? 1 : 0;
        info.Record = m_conf.record ? 1 : 0;
        strcpy(info.FriendlyName, name);
        strcpy(info.FpgaFileName, m_conf.fpga.c_str());
        strcpy(info.FpgaDefaultFileName, m_conf.fpgaDefault.c_str());
        info.SerialNumber = -1;
        return info;
    }

    // The board copies the path and the record, so both may go after construction.
    std::unique_ptr<CQXBoard> Open(_QXDEVICEINFO info) const {
        std::string node = m_node;
        _SBoardOpenParams params{node.data(), 0};
        return std::make_unique<CQXBoard>(&params, &info);
    }

private:
    // Removes the folder, then forgets its path.
    struct FolderRemover {
        void operator()(std::string* folder) const {
            std::filesystem::remove_all(*folder);
            delete folder;
        }
    };

    std::unique_ptr<std::string, FolderRemover> m_folder;
    std::string m_node;
    SimBoardConf m_conf;
};
