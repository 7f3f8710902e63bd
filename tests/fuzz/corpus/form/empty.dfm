// a comment
object Form1: TForm
end
