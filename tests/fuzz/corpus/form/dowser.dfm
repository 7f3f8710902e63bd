object Form1: TForm
  object Dowser1: TDowser
    FileMask = '*.txt'
    InitialDir = '/tmp/It''s'#9'x'
    OnComplete = Done
    SearchSubDirectories = True
    Tag = -12
  end
end
