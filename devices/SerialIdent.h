#pragma once
// The identity letters that the boards' firmware and this program share. A
// handshake sends them scrambled with a random challenge byte; only a board
// that knows them answers.

// New EM handshake (type 0x10): five letters.
static const unsigned char kEMNewIdent[5] = {'T', 'H', 'E', 'M', 'N'};
// Old EM handshake (type 0x51): four letters.
static const unsigned char kEMOldIdent[4] = {'T', 'H', 'E', 'O'};
// Dorv handshake: four letters.
static const unsigned char kDorvIdent[4] = {'D', 'O', 'R', 'V'};
// The 5-byte identity answer of HL EM boards to "ATRFH\r\n".
static const unsigned char kHLIdentAnswer[5] = {'H', 'L', 'E', 'M', 0x01};
