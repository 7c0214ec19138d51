include(CheckTypeSize)
