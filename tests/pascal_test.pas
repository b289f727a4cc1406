{ SPDX-License-Identifier: MIT }
{ A Pascal program on untTavoDecrypt: the known answers of the sequential key from
  the tests' data file, through the library. Run with
  TAVOCRYPT_TEXTKEY=000102030405060708090A0B0C0D0E0F; the argument is the file. }
program pascal_test;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}

uses
  SysUtils, untTavoDecrypt;

const
  SequentialKey = '000102030405060708090A0B0C0D0E0F';

var
  Failures, Checked: Integer;

procedure Check(Condition: Boolean; const What: string);
begin
  if not Condition then
  begin
    WriteLn('FAILED: ', What);
    Inc(Failures);
  end;
end;

function FromHex(const Hex: string): AnsiString;
var
  Index: Integer;
begin
  Result := '';
  if Hex = '-' then
    Exit;
  Index := 1;
  while Index < Length(Hex) do
  begin
    Result := Result + AnsiChar(StrToInt('$' + Copy(Hex, Index, 2)));
    Inc(Index, 2);
  end;
end;

{ The Index-th field of a line, fields separated by white space. }
function Field(const Line: string; Index: Integer): string;
var
  Position, Count: Integer;
begin
  Result := '';
  Count := 0;
  Position := 1;
  while Position <= Length(Line) do
  begin
    while (Position <= Length(Line)) and (Line[Position] <= ' ') do
      Inc(Position);
    if Position > Length(Line) then
      Break;
    Inc(Count);
    Result := '';
    while (Position <= Length(Line)) and (Line[Position] > ' ') do
    begin
      Result := Result + Line[Position];
      Inc(Position);
    end;
    if Count = Index then
      Exit;
  end;
  if Count < Index then
    Result := '';
end;

procedure RunKnownAnswers(const Path: string);
var
  Data: TextFile;
  Line, Kind, Cipher: string;
  Plain: AnsiString;
  Text, Input: PAnsiChar;
begin
  AssignFile(Data, Path);
  Reset(Data);
  while not Eof(Data) do
  begin
    ReadLn(Data, Line);
    Kind := Field(Line, 1);
    if (Kind = '') or (Kind[1] = '#') or (Field(Line, 2) <> SequentialKey) then
      Continue;
    if Kind = 'roundtrip' then
    begin
      Plain := FromHex(Field(Line, 3));
      Cipher := Field(Line, 4);
      if Pos(#0, Plain) = 0 then
      begin
        Text := PAnsiChar(Plain);
        Check(EncryptText(Text) and (AnsiString(Text) = Cipher), 'EncryptText ' + Line);
      end;
      Text := PAnsiChar(AnsiString(Cipher));
      Check(DecryptText(Text) and (AnsiString(Text) = AnsiString(PAnsiChar(Plain))),
        'DecryptText ' + Line);
      Inc(Checked);
    end
    else if Kind = 'fail' then
    begin
      Cipher := Field(Line, 3);
      Input := PAnsiChar(AnsiString(Cipher));
      Text := Input;
      Check(not DecryptText(Text) and (Text = Input) and (LastErrorText^ <> #0),
        'a failed DecryptText ' + Line);
      Inc(Checked);
    end;
  end;
  CloseFile(Data);
  Check(Checked > 0, 'no known answers in ' + Path);
end;

var
  Text: PAnsiChar;
begin
  Failures := 0;
  Checked := 0;
  RunKnownAnswers(ParamStr(1));
  Text := 'not base64!';
  Check(not DecryptText(Text) and (AnsiString(Text) = 'not base64!') and
    (AnsiString(LastErrorText) = 'Invalid Base64 Character'), 'the reason of a failure');
  { In English here (ctest's LANGUAGE=en): the core's message, what explains it after. }
  Check(Pos('Invalid Base64 Character (not a cipher text of tavocrypt',
    AnsiString(LastErrorTextLocalized)) = 1, 'the reason for people');
  if Failures = 0 then
    WriteLn('pascal_test: ', Checked, ' known answers, all checks passed')
  else
    Halt(1);
end.
