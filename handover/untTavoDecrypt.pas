{ SPDX-License-Identifier: MIT }
{ The text hand-over of tavocrypt for Pascal programs: EncryptText, DecryptText,
  LastErrorText and LastErrorTextLocalized from tavocrypt.dll (Windows) or
  libtavocrypt.so (elsewhere), as untTavoDecrypt.h declares them. A program that
  used the module of this name links the library in its place, unchanged.

  Texts are zero-terminated, in the caller's code page (the system's ANSI code page
  on Windows). On success Text points at the result, which stays valid until the
  calling thread's next successful call: copy it out (a string assignment does).
  On failure Text is left alone and LastErrorText says why. }
unit untTavoDecrypt;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}

interface

{ On 32-bit Windows the library uses stdcall, as Windows DLLs do; elsewhere the
  platform's C convention. }
function EncryptText(var Text: PAnsiChar): Boolean;
  {$IFDEF MSWINDOWS} stdcall; {$ELSE} cdecl; {$ENDIF}
function DecryptText(var Text: PAnsiChar): Boolean;
  {$IFDEF MSWINDOWS} stdcall; {$ELSE} cdecl; {$ENDIF}
{ Why the calling thread's last call failed, in English; '' after a success. }
function LastErrorText: PAnsiChar;
  {$IFDEF MSWINDOWS} stdcall; {$ELSE} cdecl; {$ENDIF}
{ The same reason for people to read: in the user's language and the caller's code
  page, English where there is no translation (the library's version 1.1 on). }
function LastErrorTextLocalized: PAnsiChar;
  {$IFDEF MSWINDOWS} stdcall; {$ELSE} cdecl; {$ENDIF}

implementation

const
{$IFDEF MSWINDOWS}
  TavocryptLibrary = 'tavocrypt.dll';
{$ELSE}
  TavocryptLibrary = 'tavocrypt';
{$ENDIF}

function EncryptText; external TavocryptLibrary name 'EncryptText';
function DecryptText; external TavocryptLibrary name 'DecryptText';
function LastErrorText; external TavocryptLibrary name 'LastErrorText';
function LastErrorTextLocalized; external TavocryptLibrary name 'LastErrorTextLocalized';

end.
